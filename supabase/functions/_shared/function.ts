// What runs around every function, as the local backend's gateway does it: the caller's token
// (verified here, whatever the platform checked before), the method, the body's size and
// shape, and the account, which must still exist. Then the function acts for that user.
//
// Each function's index.ts calls `serveFunction`. Deployed, that serves it on its own; the
// test server (supabase/tests/serve.ts) collects them all behind one port instead.

import { bearerToken, type Claims, isUserToken, TokenError, verifyToken } from "./auth.ts";
import { AccountGone, confirmCaller } from "./db.ts";
import { Call, type Json, requestIdOf } from "./http.ts";

export type BodyKind = "none" | "json" | "jsonOrForm";

export interface Context {
  call: Call;
  request: Request;
  claims: Claims;
  userId: string;
  body: Json; // the JSON body ({} for "none" and forms)
  raw: Uint8Array<ArrayBuffer>;
}

export interface FunctionDefinition {
  name: string;
  methods: string[]; // empty: any
  body: BodyKind;
  maxBodyBytes: number;
  run(context: Context): Promise<Response>;
}

export type Handler = (request: Request) => Promise<Response>;

export function isForm(request: Request): boolean {
  return (request.headers.get("content-type") ?? "").trim().toLowerCase().startsWith("multipart/form-data");
}

async function readBody(request: Request, limit: number): Promise<Uint8Array<ArrayBuffer> | undefined> {
  const declared = Number(request.headers.get("content-length") ?? "0");
  if (declared > limit) return undefined;
  const bytes = new Uint8Array(await request.arrayBuffer());
  return bytes.length > limit ? undefined : bytes;
}

export function parseJsonObject(raw: Uint8Array<ArrayBuffer>): Json | string {
  try {
    const value = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(raw));
    if (value === null || typeof value !== "object" || Array.isArray(value)) return "not a JSON object";
    return value as Json;
  } catch (error) {
    return error instanceof Error ? error.message : "not JSON";
  }
}

export async function handle(definition: FunctionDefinition, request: Request): Promise<Response> {
  const call = new Call(request, requestIdOf(request));
  let claims: Claims;
  try {
    claims = await verifyToken(bearerToken(request));
  } catch (error) {
    const reason = error instanceof TokenError ? error.message : "Invalid JWT";
    return call.fail(401, "unauthorized", `Unauthorized: ${reason}`);
  }
  if (!isUserToken(claims)) return call.fail(401, "unauthorized", "Unauthorized: a user's token is required");
  try {
    const reply = await answer(definition, request, call, claims);
    // The account and session are checked by the first statement run for the caller; a reply
    // that needed none (a refusal of the request's shape) is checked here, so a deleted
    // account's or signed-out session's token learns nothing either way.
    await confirmCaller(claims);
    return reply;
  } catch (error) {
    if (error instanceof AccountGone) return call.fail(401, "unauthorized", `Unauthorized: ${error.message}`);
    console.error(`[${definition.name}] ${error instanceof Error ? error.message : String(error)}`);
    return call.fail(500, "internal_error", "The request could not be completed");
  }
}

async function answer(definition: FunctionDefinition, request: Request, call: Call, claims: Claims): Promise<Response> {
  if (definition.methods.length > 0 && !definition.methods.includes(request.method)) {
    return call.fail(405, "method_not_allowed", `Use ${definition.methods.join(", ")}`);
  }
  const raw = await readBody(request, definition.maxBodyBytes);
  if (!raw) return call.fail(413, "payload_too_large", "The request body is too large");
  let body: Json = {};
  if (definition.body === "json" || (definition.body === "jsonOrForm" && !isForm(request))) {
    const parsed = parseJsonObject(raw);
    if (typeof parsed === "string") return call.fail(400, "invalid_request", `Invalid JSON body: ${parsed}`);
    body = parsed;
  }
  return await definition.run({ call, request, claims, userId: String(claims.sub), body, raw });
}

export function serveFunction(definition: FunctionDefinition, handler: Handler = (request) => handle(definition, request)): void {
  const registry = (globalThis as { tindrelFunctions?: Map<string, Handler> }).tindrelFunctions;
  if (registry) registry.set(definition.name, handler);
  else Deno.serve(handler);
}
