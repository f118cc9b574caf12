// "delete-transcription": forgets the text of one of the caller's rows and its audio.

import { asUser } from "../_shared/db.ts";
import { serveFunction } from "../_shared/function.ts";
import { Fields } from "../_shared/http.ts";
import * as storage from "../_shared/storage.ts";

serveFunction({
  name: "delete-transcription",
  methods: [],
  body: "json",
  maxBodyBytes: 64 * 1024,
  async run({ call, claims, body, request }) {
    const fields = new Fields(body);
    const id = fields.integer("idToDelete", 0);
    if (!fields.valid || id <= 0) return call.fail(400, "invalid_request", "idToDelete must be a positive integer");
    const deleted = await asUser(claims, async (tx) =>
      (await tx`select private.delete_transcription(${id}) as d`)[0].d as { store_key: string | null } | null);
    // Someone else's row is reported exactly like a missing one.
    if (!deleted) return call.fail(404, "not_found", "Transcription not found");
    if (deleted.store_key) {
      const token = (request.headers.get("authorization") ?? "").replace(/^Bearer\s+/i, "");
      await storage.remove(token, [deleted.store_key]);
    }
    return call.ok({ success: true, id });
  },
});
