// "billing-entitlement": the caller's plan, credits and entitlement.

import { asUser } from "../_shared/db.ts";
import { serveFunction } from "../_shared/function.ts";

export const apiMembers = [
  "status", "provider_status", "plan_code", "entitled", "effective_status", "billing_interval", "paid_through_at",
  "access_ends_at", "credit_period_start", "credit_period_end", "credits_total", "credits_used", "is_unlimited",
  "entitlement_revoked_reason",
];

serveFunction({
  name: "billing-entitlement",
  methods: ["GET"],
  body: "none",
  maxBodyBytes: 64 * 1024,
  async run({ call, claims }) {
    const e = await asUser(claims, async (tx) => (await tx`select private.entitlement() as e`)[0].e);
    return call.ok(Object.fromEntries(apiMembers.map((name) => [name, e[name]])));
  },
});
