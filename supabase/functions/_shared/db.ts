// The database, through SUPABASE_DB_URL. Work done for a user runs as that user: role
// "authenticated" with the caller's claims set for the transaction, as the hosted REST layer
// does, so row-level security confines every query to the caller's rows whatever the code
// asks. Only the webhook and the sweep run as the service role.

import postgres from "npm:postgres@3.4.7";
import type { Claims } from "./auth.ts";
import { env } from "./http.ts";

// Prepared statements off: the transaction pooler (port 6543) cannot keep them.
export const sql = postgres(env("SUPABASE_DB_URL"), {
  max: Number(env("TINDREL_DB_POOL_SIZE", "5")),
  prepare: false,
  idle_timeout: 20,
  connection: { application_name: "tindrel-functions", TimeZone: "UTC" },
  onnotice: () => {},
});

// deno-lint-ignore no-explicit-any
export type Tx = any;

// deno-lint-ignore no-explicit-any
export function asUser<T = any>(claims: Claims, work: (tx: Tx) => Promise<T>): Promise<T> {
  return sql.begin(async (tx: Tx) => {
    await tx`select set_config('role', 'authenticated', true),
                    set_config('request.jwt.claims', ${JSON.stringify(claims)}, true),
                    set_config('request.jwt.claim.sub', ${String(claims.sub)}, true)`;
    return await work(tx);
  }) as Promise<T>;
}

// deno-lint-ignore no-explicit-any
export function asService<T = any>(work: (tx: Tx) => Promise<T>): Promise<T> {
  return sql.begin(async (tx: Tx) => {
    await tx`select set_config('role', 'service_role', true),
                    set_config('request.jwt.claims', '{"role":"service_role"}', true)`;
    return await work(tx);
  }) as Promise<T>;
}
