// "history": a page of the caller's transcriptions, newest first, with filters.

import { asUser } from "../_shared/db.ts";
import { serveFunction } from "../_shared/function.ts";
import { Fields } from "../_shared/http.ts";
import { parseTimestamp, rowJson } from "../_shared/rows.ts";

// Longer than any search a person types; longer ones only cost the server.
const maxKeywordLength = 400;

serveFunction({
  name: "history",
  methods: [],
  body: "json",
  maxBodyBytes: 1024 * 1024,
  async run({ call, claims, body }) {
    const fields = new Fields(body);
    const limit = fields.integer("limit", 20);
    const offset = fields.integer("offset", 0);
    const keyword = fields.string("keyword").trim();
    const start = fields.string("start_time").trim();
    const end = fields.string("end_time").trim();
    const includeDeleted = body["include_deleted"];
    if (includeDeleted !== undefined && includeDeleted !== null && typeof includeDeleted !== "boolean") {
      fields.valid = false;
    }
    if (!fields.valid) return call.fail(400, "invalid_request", "A filter has the wrong type");
    if ([...keyword].length > maxKeywordLength) {
      return call.fail(400, "invalid_request", `keyword must be at most ${maxKeywordLength} characters`);
    }
    if (limit < 1 || limit > 100 || offset < 0) {
      return call.fail(400, "invalid_request", "limit must be 1 to 100 and offset not negative");
    }
    const startTime = start ? parseTimestamp(start) : null;
    if (start && !startTime) return call.fail(400, "invalid_request", "start_time is not a timestamp");
    let endTime = end ? parseTimestamp(end) : null;
    if (end && !endTime) return call.fail(400, "invalid_request", "end_time is not a timestamp");
    // A bare date includes the whole day.
    if (endTime && end.length === 10) endTime = new Date(endTime.getTime() + 86_400_000 - 1);

    const pattern = "%" + keyword.replace(/[\\%_]/g, (c) => "\\" + c) + "%";
    const { rows, total } = await asUser(claims, async (tx) => {
      const where = tx`
        where user_id = ${String(claims.sub)}
        ${includeDeleted === true ? tx`` : tx`and text_deleted_at is null`}
        ${keyword ? tx`and text ilike ${pattern}` : tx``}
        ${startTime ? tx`and created_at >= ${startTime}` : tx``}
        ${endTime ? tx`and created_at <= ${endTime}` : tx``}`;
      const rows = await tx`select id::float8 as id, user_id, text, duration, audio_url,
          private.api_time(created_at) as created_at, private.api_time(audio_deleted_at) as audio_deleted_at,
          private.api_time(text_deleted_at) as text_deleted_at, mode, file_size::float8 as file_size, status
        from public.transcriptions ${where}
        order by created_at desc, id desc limit ${limit} offset ${offset}`;
      const [{ count }] = await tx`select count(*)::float8 as count from public.transcriptions ${where}`;
      return { rows, total: Number(count) };
    });
    return call.ok({
      data: rows.map(rowJson),
      pageInfo: {
        totalCount: total,
        totalPages: Math.ceil(total / limit),
        currentPage: Math.floor(offset / limit) + 1,
        hasNextPage: offset + limit < total,
        hasPrevPage: offset > 0,
      },
    });
  },
});

