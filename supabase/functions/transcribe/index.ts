// "transcribe": upload URLs, the proxy upload, and the transcription of a stored recording.

import { asUser, type Tx } from "../_shared/db.ts";
import { type Context, isForm, serveFunction } from "../_shared/function.ts";
import { env, Fields, isValidObjectKey } from "../_shared/http.ts";
import { recognize } from "../_shared/recognizer.ts";
import * as storage from "../_shared/storage.ts";

const proxyUploadLimit = 6 * 1024 * 1024;
const directUploadLimit = 50 * 1024 * 1024;
const uploadUrlLifetimeSeconds = 2 * 60 * 60;
// A claim on an idempotency key outlives any request (functions stop after 150 s); after
// this, the request that held it is dead and a retry may take it over.
const idempotencyLeaseSeconds = 300;

type Refusal = { status: number; code: string; message: string };

function quotaBytes(): number {
  return Number(env("TINDREL_STORAGE_QUOTA_MIB", "2048")) * 1024 * 1024;
}

function newStoreKey(userId: string, filename: string): string {
  const match = /\.([A-Za-z0-9]{1,8})$/.exec(filename);
  const suffix = match ? match[1].toLowerCase() : "bin";
  const day = new Date().toISOString().slice(0, 10);
  return `${userId}/${day}/${crypto.randomUUID()}.${suffix}`;
}

function refuse(context: Context, refusal: Refusal): Response {
  return context.call.fail(refusal.status, refusal.code, refusal.message);
}

async function refusalFor(tx: Tx, mode: string, seconds: number): Promise<Refusal | null> {
  return (await tx`select private.transcription_refusal(${mode}, ${seconds}::float8) as r`)[0].r;
}

async function openSlot(context: Context, key: string, size: number, contentType: string) {
  return await asUser(context.claims, async (tx) => {
    const refusal = await refusalFor(tx, "", 0);
    if (refusal) return { refusal };
    return (await tx`select private.open_upload_slot(${key}, ${size}, ${contentType},
                      ${uploadUrlLifetimeSeconds}, ${quotaBytes()}) as s`)[0].s as
      { id?: string; refusal?: Refusal };
  });
}

async function getUploadUrl(context: Context): Promise<Response> {
  const fields = new Fields(context.body);
  const filename = fields.string("filename");
  const contentType = fields.string("content_type");
  const fileSize = fields.integer("file_size", -1);
  if (!fields.valid || !filename || fileSize <= 0) {
    return context.call.fail(400, "invalid_request", "filename (string) and file_size (positive integer) are required");
  }
  if (fileSize > directUploadLimit) return context.call.fail(413, "file_too_large", "The recording is too large");
  const key = newStoreKey(context.userId, filename);
  const slot = await openSlot(context, key, fileSize, contentType);
  if (slot.refusal) return refuse(context, slot.refusal);
  await noteDevice(context);
  const uploadUrl = await storage.signedUploadUrl(bearer(context), key);
  return context.call.ok({ uploadUrl, storeKey: key, requestId: slot.id, expiresIn: uploadUrlLifetimeSeconds });
}

// The device a dictation comes from (the request frame's X-Device-Id), once per upload.
async function noteDevice(context: Context): Promise<void> {
  const device = (context.request.headers.get("x-device-id") ?? "").trim().slice(0, 200);
  if (!device) return;
  const platform = (context.request.headers.get("x-client-platform") ?? "").trim().slice(0, 40);
  const version = (context.request.headers.get("x-app-version") ?? "").trim().slice(0, 40);
  await asUser(context.claims, (tx) =>
    tx`insert into public.devices (user_id, device_id, platform, app_version)
       values (${context.userId}, ${device}, ${platform}, ${version})
       on conflict (user_id, device_id) do update set last_seen_at = now(), platform = excluded.platform,
         app_version = excluded.app_version`);
}

function bearer(context: Context): string {
  return (context.request.headers.get("authorization") ?? "").replace(/^Bearer\s+/i, "").trim();
}

async function releaseSlot(context: Context, key: string): Promise<void> {
  const released = await asUser(context.claims, (tx) =>
    tx`delete from public.upload_slots where user_id = ${context.userId} and store_key = ${key} returning store_key`);
  if (released.length > 0) await storage.remove(bearer(context), [key]);
}

async function uploadViaProxy(context: Context): Promise<Response> {
  let form: FormData;
  try {
    form = await new Response(context.raw, { headers: { "content-type": context.request.headers.get("content-type")! } })
      .formData();
  } catch {
    return context.call.fail(400, "invalid_request", "Malformed multipart body");
  }
  if (form.get("action") !== "upload_via_proxy") {
    return context.call.fail(400, "invalid_action", "Expected action upload_via_proxy");
  }
  const file = form.get("file");
  if (!(file instanceof File) || file.size === 0) {
    return context.call.fail(400, "invalid_request", "The file part is missing");
  }
  if (file.size > proxyUploadLimit) return context.call.fail(413, "file_too_large", "The proxy upload limit is 6 MiB");
  const gate = await asUser(context.claims, (tx) => refusalFor(tx, "", 0));
  if (gate) return refuse(context, gate);

  // The slot of the failed direct upload is given back, but only if it is the caller's.
  const abandonedKey = String(form.get("abandoned_store_key") ?? "");
  const abandonedId = String(form.get("abandoned_upload_attempt_id") ?? "");
  if (abandonedId && abandonedKey && /^[0-9a-f-]{36}$/i.test(abandonedId)) {
    const mine = await asUser(context.claims, (tx) =>
      tx`select 1 from public.upload_slots where id = ${abandonedId} and store_key = ${abandonedKey}`);
    if (mine.length > 0) await releaseSlot(context, abandonedKey);
  }
  const key = newStoreKey(context.userId, file.name);
  const slot = await openSlot(context, key, file.size, "application/octet-stream");
  if (slot.refusal) return refuse(context, slot.refusal);
  try {
    await storage.upload(bearer(context), key, new Uint8Array(await file.arrayBuffer()), "application/octet-stream");
  } catch {
    await asUser(context.claims, (tx) => tx`delete from public.upload_slots where store_key = ${key}`);
    return context.call.fail(500, "storage_failed", "The recording could not be stored");
  }
  return context.call.ok({ storeKey: key });
}

function transcriptionReply(context: Context, text: string, id: number, replayed = false): Response {
  return context.call.ok({ text, transcription_id: id, requestId: context.call.requestId },
    replayed ? { "Idempotency-Replayed": "true" } : {});
}

async function transcribeStored(context: Context): Promise<Response> {
  const { call } = context;
  const hasKey = context.request.headers.has("idempotency-key");
  const idempotencyKey = context.request.headers.get("idempotency-key") ?? "";
  if (hasKey && !/^[A-Za-z0-9_-]{1,64}$/.test(idempotencyKey)) {
    return call.fail(400, "invalid_request", "Idempotency-Key must be 1 to 64 characters of A-Z, a-z, 0-9, - and _");
  }
  const fields = new Fields(context.body);
  const key = fields.string("file_key");
  let mode = fields.string("mode");
  const durationValue = context.body["duration"];
  const duration = typeof durationValue === "number" ? durationValue : 0;
  if (durationValue !== undefined && durationValue !== null && typeof durationValue !== "number") fields.valid = false;
  if (!fields.valid || !key || !Number.isFinite(duration) || duration < 0 || duration > 24 * 3600) {
    return call.fail(400, "invalid_request", "file_key (string), duration (number) and mode (string) are expected");
  }
  if (!mode) mode = "fast";
  if (mode !== "fast" && mode !== "high_accuracy") return call.fail(400, "invalid_mode", `Unknown processing mode: ${mode}`);
  if (!isValidObjectKey(key) || !key.startsWith(`${context.userId}/`)) {
    return call.fail(403, "forbidden", "This object is not yours");
  }

  const keyParam = hasKey ? idempotencyKey : null;
  if (keyParam) {
    const claim = await asUser(context.claims, async (tx) =>
      (await tx`select private.claim_idempotency_key(${keyParam}, ${key}, ${idempotencyLeaseSeconds}) as c`)[0].c);
    if (claim.state === "running") {
      return call.fail(409, "transcription_in_progress", "This recording is being transcribed; ask again shortly",
        { "Retry-After": "2" });
    }
    if (claim.state === "completed") {
      const row = await asUser(context.claims, async (tx) =>
        (await tx`select coalesce(text, '') as text from public.transcriptions where id = ${claim.transcription_id}`)[0]);
      // A recording uploaded again under the same key is not needed.
      if (claim.store_key !== key) await releaseSlot(context, key);
      return transcriptionReply(context, row.text, Number(claim.transcription_id), true);
    }
  }
  // From here the key is claimed: every way out but a stored transcription gives it back.
  const released = async (reply: Response) => {
    if (keyParam) {
      await asUser(context.claims, (tx) => tx`select private.release_idempotency_key(${keyParam})`);
    }
    return reply;
  };

  const done = await asUser(context.claims, (tx) =>
    tx`select id, coalesce(text, '') as text, text_deleted_at is not null or audio_deleted_at is not null as gone
       from public.transcriptions where user_id = ${context.userId} and store_key = ${key} order by id limit 1`);
  if (done.length > 0) {
    if (done[0].gone) return released(call.fail(404, "object_not_found", "No uploaded recording under this key"));
    return released(transcriptionReply(context, done[0].text, Number(done[0].id)));
  }
  const gate = await asUser(context.claims, async (tx) => ({
    refusal: await refusalFor(tx, mode, duration),
    slot: (await tx`select file_size from public.upload_slots where store_key = ${key}`)[0],
  }));
  if (gate.refusal) return released(refuse(context, gate.refusal));
  const audio = gate.slot ? await storage.download(bearer(context), key) : undefined;
  if (!audio) return released(call.fail(404, "object_not_found", "No uploaded recording under this key"));

  const recordFailure = (reason: string) =>
    asUser(context.claims, (tx) =>
      tx`insert into public.transcription_failures (user_id, mode, duration, reason)
         values (${context.userId}, ${mode}, ${Math.floor(duration + 0.5)}, ${reason})`);
  const outcome = await recognize(mode, audio, key.split("/").pop()!);
  switch (outcome.kind) {
    case "busy":
      return released(call.fail(503, "recognizer_busy", "The speech recogniser is busy; try again shortly",
        { "Retry-After": "5" }));
    case "unavailable":
      console.error(`[transcribe] recognition unavailable: ${outcome.message}`);
      await recordFailure("recognizer_unavailable");
      return released(call.fail(503, "recognizer_unavailable", "The speech recognition service is not available"));
    case "undecodable":
      // A recording that cannot be recognised goes; the client's retry uploads anew.
      await recordFailure("audio_decode_failed");
      await releaseSlot(context, key);
      return released(call.fail(422, "audio_decode_failed", outcome.message || "The audio could not be decoded"));
  }
  const stored = await asUser(context.claims, async (tx) =>
    (await tx`select private.record_transcription(${keyParam}, ${key}, ${outcome.text}, ${duration}::float8, ${mode},
               ${audio.length}, ${storage.objectUrl(key)}) as r`)[0].r as { transcription_id?: number; refusal?: Refusal });
  if (stored.refusal) return released(refuse(context, stored.refusal));
  console.log(`[transcribe] Transcription ${stored.transcription_id} stored for user ${context.userId}`);
  return transcriptionReply(context, outcome.text, Number(stored.transcription_id));
}

serveFunction({
  name: "transcribe",
  methods: ["POST"],
  body: "jsonOrForm",
  maxBodyBytes: proxyUploadLimit + 256 * 1024,
  run(context) {
    if (isForm(context.request)) return uploadViaProxy(context);
    const action = context.body["action"];
    if (action === "get_upload_url") return getUploadUrl(context);
    if (action === "transcribe_stored") return transcribeStored(context);
    return Promise.resolve(context.call.fail(400, "invalid_action", `Unknown action: ${String(action ?? "")}`));
  },
});
