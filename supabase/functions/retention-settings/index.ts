// "retention-settings": how many days the caller's audio and texts are kept (GET), and the
// caller's choice within the plan's limits (PUT).

import { asUser } from "../_shared/db.ts";
import { parseJsonObject, serveFunction } from "../_shared/function.ts";
import type { Json } from "../_shared/http.ts";

// A JSON number that is a whole number of days (7 or 7.0, not 7.5 or "7").
function days(body: Json, name: string): number | null {
  const value = body[name];
  if (typeof value !== "number" || !Number.isFinite(value) || Math.floor(value) !== value || Math.abs(value) > 1e9) {
    return null;
  }
  return value;
}

serveFunction({
  name: "retention-settings",
  methods: ["GET", "PUT"],
  body: "none",
  maxBodyBytes: 16 * 1024,
  async run({ call, claims, request, raw }) {
    if (request.method === "GET") {
      return call.ok(await asUser(claims, async (tx) => (await tx`select private.retention() as r`)[0].r));
    }
    const body = parseJsonObject(raw);
    if (typeof body === "string") return call.fail(400, "invalid_request", `Invalid JSON body: ${body}`);
    const audio = days(body, "audioRetentionDays");
    const text = days(body, "textRetentionDays");
    if (audio === null || text === null) {
      return call.fail(400, "invalid_request", "audioRetentionDays and textRetentionDays must be whole numbers of days");
    }
    return await asUser(claims, async (tx) => {
      const saved = (await tx`select private.save_retention(${audio}, ${text}) as r`)[0].r;
      if (saved) return call.ok(saved);
      // Out-of-range values are refused, not clamped: the user would otherwise believe the
      // backend keeps (or deletes) their data on a schedule it does not follow.
      const { limits } = (await tx`select private.retention() as r`)[0].r;
      return call.fail(400, "invalid_retention",
        `Your plan keeps audio for ${limits.audio.min} to ${limits.audio.max} days and texts for ${limits.text.min} to ${limits.text.max} days`);
    });
  },
});
