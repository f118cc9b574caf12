// The database, through SUPABASE_DB_URL. Work done for a user runs as that user: role
// "authenticated" with the caller's claims set for the transaction, as the hosted REST layer
// does, so row-level security confines every query to the caller's rows whatever the code
// asks. Only the webhook and the sweep run as the service role.
//
// Round trips are what a call costs here, so the caller's role, claims and account check are
// one statement (private.act_as), and the busiest reads are one statement each that acts for
// the caller itself.

import postgres from "npm:postgres@3.4.7";
import type { Claims } from "./auth.ts";
import { env } from "./http.ts";

const url = env("SUPABASE_DB_URL");

// Prepared statements save a round trip per query once a connection has seen it. The
// transaction pooler (port 6543) cannot keep them, so there they are off unless asked for.
function usesTransactionPooler(text: string): boolean {
  try {
    return new URL(text).port === "6543";
  } catch {
    return false;
  }
}
const prepare = env("TINDREL_DB_PREPARE", usesTransactionPooler(url) ? "false" : "true") !== "false";

export const sql = postgres(url, {
  max: Number(env("TINDREL_DB_POOL_SIZE", "5")),
  prepare,
  // Connections (and the statements they prepared) stay warm between calls a few minutes apart.
  idle_timeout: 300,
  connection: { application_name: "tindrel-functions", TimeZone: "UTC" },
  onnotice: () => {},
});

// A function instance usually answers soon after it starts: open a connection now, not in the
// first caller's time. A failure here is the first call's to report.
sql`select 1`.execute().catch(() => {});

// deno-lint-ignore no-explicit-any
export type Tx = any;

// The caller's account was deleted, or the token's session signed out (a token stays a valid
// JWT until it expires).
export class AccountGone extends Error {}

// The claims as one jsonb parameter (verified token claims are plain JSON).
const claimsParam = (claims: Claims) => sql.json(claims as unknown as Parameters<typeof sql.json>[0]);

// Claims whose account and session a statement of this call found (private.act_as refuses
// either missing with SQLSTATE 28000).
const confirmed = new WeakSet<Claims>();

async function forCaller<T>(claims: Claims, run: () => Promise<T>): Promise<T> {
  try {
    const result = await run();
    confirmed.add(claims);
    return result;
  } catch (error) {
    const failure = error as { code?: string; message?: string } | null;
    throw failure?.code === "28000" ? new AccountGone(failure.message) : error;
  }
}

// Throws AccountGone unless a statement of this call already found the caller's account and
// session; then it costs nothing.
export async function confirmCaller(claims: Claims): Promise<void> {
  if (!confirmed.has(claims)) await forCaller(claims, () => sql`select private.act_as(${claimsParam(claims)})`);
}

// deno-lint-ignore no-explicit-any
export function asUser<T = any>(claims: Claims, work: (tx: Tx) => Promise<T>): Promise<T> {
  return forCaller(claims, () =>
    sql.begin(async (tx: Tx) => {
      await tx`select private.act_as(${claimsParam(claims)})`;
      return await work(tx);
    }) as Promise<T>);
}

// One statement that acts for the caller by itself (a private function that begins with
// private.act_as, given `caller`, the claims as a jsonb parameter): its own transaction, one
// round trip. Its single value.
export function callAsUser<T>(
  claims: Claims,
  statement: (db: Tx, caller: unknown) => Promise<Record<string, unknown>[]>,
): Promise<T> {
  return forCaller(claims, async () => Object.values((await statement(sql, claimsParam(claims)))[0])[0] as T);
}

// deno-lint-ignore no-explicit-any
export function asService<T = any>(work: (tx: Tx) => Promise<T>): Promise<T> {
  return sql.begin(async (tx: Tx) => {
    await tx`select set_config('role', 'service_role', true),
                    set_config('request.jwt.claims', '{"role":"service_role"}', true)`;
    return await work(tx);
  }) as Promise<T>;
}
