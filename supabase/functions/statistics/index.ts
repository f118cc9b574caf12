// "statistics": the caller's usage figures for a reporting window and, with trends=true, one
// entry per UTC day of the window (days without records included).
//
// Windows are whole UTC days ending today: "week" the last 7 days, "month" the last 30,
// "thismonth" from the 1st, "all" from the caller's first recorded day; "custom" takes
// optional "start" and "end" dates (yyyy-MM-dd, inclusive) and is "all" without them. The week
// of "thisWeekCount" starts on Monday. Figures come from the per-day sums in usage_daily.

import { asUser } from "../_shared/db.ts";
import { serveFunction } from "../_shared/function.ts";

const longestCustomWindowDays = 3660;
const dayMs = 86_400_000;

type Sums = { completed: number; failed: number; duration: number; storedBytes: number };
const empty = (): Sums => ({ completed: 0, failed: 0, duration: 0, storedBytes: 0 });

function day(text: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const time = Date.UTC(+match[1], +match[2] - 1, +match[3]);
  const back = new Date(time);
  return back.getUTCMonth() === +match[2] - 1 && back.getUTCDate() === +match[3] ? time / dayMs : null;
}

const dayText = (n: number) => new Date(n * dayMs).toISOString().slice(0, 10);

serveFunction({
  name: "statistics",
  methods: ["GET"],
  body: "none",
  maxBodyBytes: 64 * 1024,
  async run({ call, claims, request }) {
    const query = new URL(request.url).searchParams;
    const range = query.get("timeRange") ?? "";
    if (!["week", "month", "thismonth", "all", "custom"].includes(range)) {
      return call.fail(400, "invalid_time_range", "timeRange must be one of week, month, thismonth, all, custom");
    }
    const trends = query.get("trends");
    if (query.has("trends") && trends !== "true" && trends !== "false") {
      return call.fail(400, "invalid_request", "trends must be true or false");
    }
    const today = Math.floor(Date.now() / dayMs);
    const now = new Date(today * dayMs);
    const monthStart = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), 1) / dayMs;
    const weekStart = today - ((now.getUTCDay() + 6) % 7);

    return await asUser(claims, async (tx) => {
      let first = today;
      let last = today;
      if (range === "week") first = today - 6;
      else if (range === "month") first = today - 29;
      else if (range === "thismonth") first = monthStart;
      else {
        const [{ day: firstDay }] = await tx`select (min(day) - date '1970-01-01')::integer as day
          from public.usage_daily where completed <> 0 or failed <> 0`;
        first = Math.min(firstDay ?? today, today);
      }
      if (range === "custom") {
        for (const name of ["start", "end"]) {
          if (!query.has(name)) continue;
          const parsed = day(query.get(name) ?? "");
          if (parsed === null) return call.fail(400, "invalid_request", `${name} must be a date (yyyy-MM-dd)`);
          if (name === "start") first = parsed;
          else last = parsed;
        }
        if (first > last || last - first >= longestCustomWindowDays) {
          return call.fail(400, "invalid_request",
            `start must not be after end, and the window at most ${longestCustomWindowDays} days`);
        }
      }
      const rows = await tx`select (day - date '1970-01-01')::integer as day, mode, completed::float8 as completed,
          failed::float8 as failed, duration::float8 as duration, stored_bytes::float8 as stored
        from public.usage_daily
        where day between ${dayText(Math.min(first, weekStart, monthStart))}::date and ${dayText(Math.max(last, today))}::date
          and (completed <> 0 or failed <> 0)`;
      const total = empty();
      const byMode = new Map<string, Sums>();
      const byDay = new Map<number, Sums>();
      let thisWeek = 0;
      let thisMonth = 0;
      for (const row of rows) {
        if (row.day >= weekStart && row.day <= today) thisWeek += row.completed;
        if (row.day >= monthStart && row.day <= today) thisMonth += row.completed;
        if (row.day < first || row.day > last) continue;
        if (!byMode.has(row.mode)) byMode.set(row.mode, empty());
        if (!byDay.has(row.day)) byDay.set(row.day, empty());
        for (const sums of [total, byMode.get(row.mode)!, byDay.get(row.day)!]) {
          sums.completed += row.completed;
          sums.failed += row.failed;
          sums.duration += row.duration;
          sums.storedBytes += row.stored;
        }
      }
      // Most used first; ties by name, so the order never depends on the sort.
      const modes = [...byMode.entries()].sort((a, b) =>
        a[1].completed !== b[1].completed ? b[1].completed - a[1].completed : a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0
      );
      const modelUsage = modes.filter(([, s]) => s.completed > 0).map(([mode, s]) => ({
        model: mode,
        count: s.completed,
        percentage: (100 * s.completed) / total.completed,
        avgDuration: s.duration / s.completed,
        avg_duration: s.duration / s.completed,
      }));
      const attempts = total.completed + total.failed;
      const reply: Record<string, unknown> = {
        statistics: {
          totalTranscriptions: total.completed,
          totalDuration: total.duration,
          totalFileSize: total.storedBytes,
          averageDuration: total.completed > 0 ? total.duration / total.completed : 0,
          thisWeekCount: thisWeek,
          thisMonthCount: thisMonth,
          modelUsage,
          successRate: attempts > 0 ? (100 * total.completed) / attempts : 0,
        },
        timeRange: range,
        from: dayText(first),
        to: dayText(last),
      };
      if (trends === "true") {
        const entries = [];
        for (let d = first; d <= last; ++d) {
          const sums = byDay.get(d) ?? empty();
          // Both spellings of the stored bytes, as the hosted function sends them.
          entries.push({ date: dayText(d), count: sums.completed, duration: sums.duration, file_size: sums.storedBytes,
            fileSize: sums.storedBytes });
        }
        reply.trends = entries;
      }
      return call.ok(reply);
    });
  },
});

