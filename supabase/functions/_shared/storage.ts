// The recordings bucket through the Storage HTTP API: a user's own calls carry their token
// (the bucket's folder policies apply), the service's calls the service key.

import { env } from "./http.ts";

export const bucket = "audio";

export class StorageError extends Error {
  constructor(readonly status: number, message: string) {
    super(message);
  }
}

function base(): string {
  return `${env("SUPABASE_URL")}/storage/v1`;
}

function headers(token: string, extra: Record<string, string> = {}): Record<string, string> {
  return { Authorization: `Bearer ${token}`, apikey: env("SUPABASE_ANON_KEY"), ...extra };
}

// The logical status of a storage error: its body's "statusCode" (the HTTP status is
// nearly always 400).
async function failure(reply: Response): Promise<StorageError> {
  const text = await reply.text();
  let status = reply.status;
  try {
    const body = JSON.parse(text);
    status = Number(body.statusCode ?? status) || status;
  } catch { /* not JSON: keep the HTTP status */ }
  return new StorageError(status, text.slice(0, 200));
}

export function serviceKey(): string {
  return env("SUPABASE_SERVICE_ROLE_KEY");
}

export function objectUrl(key: string): string {
  return `${base()}/object/${bucket}/${key}`;
}

export async function signedUploadUrl(token: string, key: string): Promise<string> {
  const reply = await fetch(`${base()}/object/upload/sign/${bucket}/${key}`, { method: "POST", headers: headers(token) });
  if (!reply.ok) throw await failure(reply);
  const { url } = await reply.json() as { url: string };
  return url.startsWith("http") ? url : `${base()}${url}`;
}

export async function signedDownloadUrl(token: string, key: string, expiresIn: number): Promise<string> {
  const reply = await fetch(`${base()}/object/sign/${bucket}/${key}`, {
    method: "POST",
    headers: headers(token, { "Content-Type": "application/json" }),
    body: JSON.stringify({ expiresIn }),
  });
  if (!reply.ok) throw await failure(reply);
  const { signedURL } = await reply.json() as { signedURL: string };
  return signedURL.startsWith("http") ? signedURL : `${base()}${signedURL}`;
}

export async function upload(token: string, key: string, bytes: Uint8Array<ArrayBuffer>, contentType: string): Promise<void> {
  const reply = await fetch(`${base()}/object/${bucket}/${key}`, {
    method: "POST",
    headers: headers(token, { "Content-Type": contentType, "x-upsert": "false" }),
    body: bytes,
  });
  if (!reply.ok) throw await failure(reply);
  await reply.body?.cancel();
}

export async function download(token: string, key: string): Promise<Uint8Array<ArrayBuffer> | undefined> {
  const reply = await fetch(`${base()}/object/authenticated/${bucket}/${key}`, { headers: headers(token) });
  if (!reply.ok) {
    const error = await failure(reply);
    if (error.status === 404 || error.status === 400) return undefined;
    throw error;
  }
  return new Uint8Array(await reply.arrayBuffer());
}

// Removes objects; keys that are already gone are not an error.
export async function remove(token: string, keys: string[]): Promise<void> {
  for (let at = 0; at < keys.length; at += 1000) {
    const reply = await fetch(`${base()}/object/${bucket}`, {
      method: "DELETE",
      headers: headers(token, { "Content-Type": "application/json" }),
      body: JSON.stringify({ prefixes: keys.slice(at, at + 1000) }),
    });
    if (!reply.ok) throw await failure(reply);
    await reply.body?.cancel();
  }
}
