// The caller's JWT, verified in the function itself: HS256 with the project's legacy secret
// when one is configured (TINDREL_JWT_SECRET), otherwise the asymmetric keys the project
// publishes (JWKS). Only a signed-in user's token ("authenticated") or the service role's is
// accepted; the token's "exp" must lie ahead.

import { env } from "./http.ts";

export type Claims = Record<string, unknown> & { sub?: string; role?: string; exp?: number };

export class TokenError extends Error {}

function base64UrlDecode(text: string): Uint8Array<ArrayBuffer> {
  const padded = text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4);
  const binary = atob(padded);
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

const encoder = new TextEncoder();
let hmacKey: Promise<CryptoKey> | undefined;
let jwks: { keys: JsonWebKey[]; fetchedAt: number } | undefined;

async function verifyHs256(signed: Uint8Array<ArrayBuffer>, signature: Uint8Array<ArrayBuffer>): Promise<boolean> {
  const secret = env("TINDREL_JWT_SECRET");
  hmacKey ??= crypto.subtle.importKey("raw", encoder.encode(secret), { name: "HMAC", hash: "SHA-256" }, false, [
    "verify",
  ]);
  return crypto.subtle.verify("HMAC", await hmacKey, signature, signed);
}

async function publishedKeys(): Promise<JsonWebKey[]> {
  // Keys rotate rarely; ten minutes keeps a rotation's window short without a fetch per call.
  if (!jwks || Date.now() - jwks.fetchedAt > 600_000) {
    const reply = await fetch(`${env("SUPABASE_URL")}/auth/v1/.well-known/jwks.json`);
    if (!reply.ok) throw new TokenError("The project's signing keys could not be read");
    jwks = { keys: ((await reply.json()) as { keys?: JsonWebKey[] }).keys ?? [], fetchedAt: Date.now() };
  }
  return jwks.keys;
}

async function verifyAsymmetric(alg: string, kid: string, signed: Uint8Array<ArrayBuffer>, signature: Uint8Array<ArrayBuffer>) {
  const key = (await publishedKeys()).find((k) => (k as { kid?: string }).kid === kid);
  if (!key) return false;
  if (alg === "RS256") {
    const imported = await crypto.subtle.importKey("jwk", key, { name: "RSASSA-PKCS1-v1_5", hash: "SHA-256" }, false, [
      "verify",
    ]);
    return crypto.subtle.verify("RSASSA-PKCS1-v1_5", imported, signature, signed);
  }
  if (alg === "ES256") {
    const imported = await crypto.subtle.importKey("jwk", key, { name: "ECDSA", namedCurve: "P-256" }, false, [
      "verify",
    ]);
    return crypto.subtle.verify({ name: "ECDSA", hash: "SHA-256" }, imported, signature, signed);
  }
  return false;
}

export async function verifyToken(token: string): Promise<Claims> {
  const parts = token.split(".");
  if (parts.length !== 3 || parts.some((p) => p.length === 0)) throw new TokenError("Invalid JWT");
  let header: { alg?: string; kid?: string };
  let claims: Claims;
  let signature: Uint8Array<ArrayBuffer>;
  try {
    header = JSON.parse(new TextDecoder().decode(base64UrlDecode(parts[0])));
    claims = JSON.parse(new TextDecoder().decode(base64UrlDecode(parts[1])));
    signature = base64UrlDecode(parts[2]);
  } catch {
    throw new TokenError("Invalid JWT");
  }
  const signed = encoder.encode(`${parts[0]}.${parts[1]}`);
  let valid = false;
  if (header.alg === "HS256" && env("TINDREL_JWT_SECRET")) valid = await verifyHs256(signed, signature);
  else if (header.alg === "RS256" || header.alg === "ES256") {
    valid = await verifyAsymmetric(header.alg, header.kid ?? "", signed, signature);
  }
  if (!valid) throw new TokenError("Invalid JWT");
  if (typeof claims.exp !== "number" || claims.exp <= Date.now() / 1000) throw new TokenError("JWT expired");
  return claims;
}

export function bearerToken(request: Request): string {
  const header = request.headers.get("authorization") ?? "";
  const match = /^Bearer\s+(.+)$/i.exec(header.trim());
  return match ? match[1].trim() : "";
}

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUserToken(claims: Claims): boolean {
  return claims.role === "authenticated" && typeof claims.sub === "string" && uuid.test(claims.sub);
}
