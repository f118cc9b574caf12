// "presign-download": a signed URL for the audio of one of the caller's recordings.

import { serveFunction } from "../_shared/function.ts";
import { isValidObjectKey } from "../_shared/http.ts";
import * as storage from "../_shared/storage.ts";

const downloadUrlLifetimeSeconds = 60 * 60;

serveFunction({
  name: "presign-download",
  methods: [],
  body: "none",
  maxBodyBytes: 64 * 1024,
  async run({ call, userId, request }) {
    const key = new URL(request.url).searchParams.get("filename") ?? "";
    if (!key) return call.fail(400, "invalid_request", "filename is required");
    if (!isValidObjectKey(key) || !key.startsWith(`${userId}/`)) {
      return call.fail(403, "forbidden", "This object is not yours");
    }
    const token = (request.headers.get("authorization") ?? "").replace(/^Bearer\s+/i, "");
    try {
      const url = await storage.signedDownloadUrl(token, key, downloadUrlLifetimeSeconds);
      return call.ok({ url, expiresIn: downloadUrlLifetimeSeconds });
    } catch (error) {
      if (error instanceof storage.StorageError && (error.status === 404 || error.status === 400)) {
        return call.fail(404, "object_not_found", "The audio is no longer stored");
      }
      throw error;
    }
  },
});
