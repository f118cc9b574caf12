// Speech recognition through any OpenAI-compatible endpoint (POST <base>/audio/transcriptions,
// multipart: file, model, response_format=json; answers {"text"}). Each processing mode has
// its own base URL, key and model (TRANSCRIBE_FAST_* and TRANSCRIBE_HIGH_ACCURACY_*), falling
// back to TRANSCRIBE_BASE_URL, TRANSCRIBE_API_KEY and TRANSCRIBE_MODEL.

import { env } from "./http.ts";

export type Recognition =
  | { kind: "text"; text: string }
  | { kind: "undecodable"; message: string } // the provider refused the audio itself
  | { kind: "busy"; message: string } // rate-limited or overloaded: worth a retry
  | { kind: "unavailable"; message: string }; // not configured, unreachable or failing

function setting(mode: string, name: string): string {
  const prefix = mode === "high_accuracy" ? "TRANSCRIBE_HIGH_ACCURACY_" : "TRANSCRIBE_FAST_";
  return env(prefix + name) || env(`TRANSCRIBE_${name}`);
}

export async function recognize(mode: string, audio: Uint8Array<ArrayBuffer>, filename: string): Promise<Recognition> {
  const base = setting(mode, "BASE_URL").replace(/\/+$/, "");
  if (!base) return { kind: "unavailable", message: "No speech recognition provider is configured" };
  const form = new FormData();
  form.append("file", new Blob([audio], { type: "audio/mp4" }), filename);
  form.append("model", setting(mode, "MODEL") || "whisper-1");
  form.append("response_format", "json");
  const key = setting(mode, "API_KEY");
  let reply: Response;
  try {
    reply = await fetch(`${base}/audio/transcriptions`, {
      method: "POST",
      headers: key ? { Authorization: `Bearer ${key}` } : {},
      body: form,
      signal: AbortSignal.timeout(Number(env("TRANSCRIBE_TIMEOUT_SECONDS", "120")) * 1000),
    });
  } catch (error) {
    return { kind: "unavailable", message: error instanceof Error ? error.message : String(error) };
  }
  const text = await reply.text();
  let body: { text?: unknown; error?: { message?: unknown } } = {};
  try {
    body = JSON.parse(text);
  } catch { /* an error page */ }
  const message = typeof body.error?.message === "string" ? body.error.message : text.slice(0, 200);
  if (reply.ok && typeof body.text === "string") return { kind: "text", text: body.text };
  if (reply.status === 400 || reply.status === 415 || reply.status === 422) return { kind: "undecodable", message };
  if (reply.status === 429 || reply.status === 503) return { kind: "busy", message };
  return { kind: "unavailable", message: `The recognition provider answered ${reply.status}: ${message}` };
}
