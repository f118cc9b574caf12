// "retention-sweep", for the service role only (the schedule of docs/DEPLOY.md calls it):
// runs the database's sweep (retention, expired upload slots, old keys), then removes the
// objects it queued through the Storage API and forgets them once removed.

import { bearerToken, verifyToken } from "../_shared/auth.ts";
import { asService } from "../_shared/db.ts";
import { serveFunction } from "../_shared/function.ts";
import { jsonReply } from "../_shared/http.ts";
import * as storage from "../_shared/storage.ts";

async function sweep(request: Request): Promise<Response> {
  try {
    if ((await verifyToken(bearerToken(request))).role !== "service_role") throw new Error();
  } catch {
    return jsonReply(401, { error: "unauthorized", message: "The service role's key is required" });
  }
  const swept = await asService(async (tx) => (await tx`select private.sweep() as s`)[0].s);
  let objects = 0;
  for (;;) {
    const keys = await asService(async (tx) =>
      (await tx`select * from private.take_object_removals(500) as k`).map((r: { k: string }) => r.k));
    if (keys.length === 0) break;
    await storage.remove(storage.serviceKey(), keys);
    await asService((tx) => tx`select private.forget_object_removals(${keys})`);
    objects += keys.length;
  }
  return jsonReply(200, { removed: { ...swept, objects } });
}

serveFunction(
  { name: "retention-sweep", methods: ["POST"], body: "none", maxBodyBytes: 1024, run: () => Promise.reject() },
  sweep,
);
