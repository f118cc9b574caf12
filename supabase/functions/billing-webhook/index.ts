// The billing provider's webhook (deployed without the platform's JWT check: the provider
// sends no token). X-Signature must be the hex HMAC-SHA256 of the raw body under
// BILLING_WEBHOOK_SECRET, compared in constant time; an event id (or, without one, the body's
// SHA-256) is applied once; an unknown account or event is answered 200 and ignored.

import { hmacHex } from "../_shared/billing.ts";
import { asService } from "../_shared/db.ts";
import { serveFunction } from "../_shared/function.ts";
import { env, jsonReply } from "../_shared/http.ts";

const maxBodyBytes = 256 * 1024;
const handled = [
  "subscription_created", "subscription_updated", "subscription_resumed", "subscription_cancelled",
  "subscription_expired", "subscription_payment_success", "subscription_payment_failed",
];

const refusal = (status: number, error: string, message: string) => jsonReply(status, { error, message });
const received = (applied: boolean, reason?: string) =>
  jsonReply(200, reason ? { received: true, applied, reason } : { received: true, applied });

function sameText(a: string, b: string): boolean {
  let difference = a.length ^ b.length;
  for (let i = 0; i < Math.max(a.length, b.length); ++i) difference |= (a.charCodeAt(i) || 0) ^ (b.charCodeAt(i) || 0);
  return difference === 0;
}

function time(value: unknown): Date | null {
  if (typeof value !== "string") return null;
  const parsed = new Date(value);
  return Number.isNaN(parsed.getTime()) ? null : parsed;
}

async function webhook(request: Request): Promise<Response> {
  if (request.method !== "POST") return refusal(405, "method_not_allowed", "Use POST");
  // Size first: nothing is hashed or parsed for a body no provider would send.
  if (Number(request.headers.get("content-length") ?? "0") > maxBodyBytes) {
    return refusal(413, "payload_too_large", "The event body is too large");
  }
  const raw = new Uint8Array(await request.arrayBuffer());
  if (raw.length > maxBodyBytes) return refusal(413, "payload_too_large", "The event body is too large");
  const sent = (request.headers.get("x-signature") ?? "").trim().toLowerCase();
  if (!sent) return refusal(401, "missing_signature", "X-Signature is required");
  if (!sameText(sent, await hmacHex(env("BILLING_WEBHOOK_SECRET"), raw))) {
    console.log("[billing-webhook] refused: the signature does not match");
    return refusal(401, "invalid_signature", "The signature does not match the body");
  }
  // deno-lint-ignore no-explicit-any
  let event: any;
  try {
    event = JSON.parse(new TextDecoder().decode(raw));
  } catch {
    event = null;
  }
  if (!event || typeof event !== "object" || Array.isArray(event)) {
    return refusal(400, "invalid_payload", "The event is not a JSON object");
  }
  const meta = event.meta ?? {};
  let eventId = typeof meta.event_id === "string" ? meta.event_id : "";
  if (!eventId) {
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", raw));
    eventId = Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
  }
  const name = typeof meta.event_name === "string" ? meta.event_name : "";
  const custom = meta.custom_data ?? {};
  const userId = typeof custom.user_id === "string" ? custom.user_id : "";
  const data = event.data ?? {};
  const attributes = data.attributes ?? {};
  if (!name || !userId) {
    return refusal(400, "invalid_payload", "meta.event_name and meta.custom_data.user_id are required");
  }
  if (!handled.includes(name)) return received(false, "ignored_event");
  if (!/^[0-9a-f-]{36}$/i.test(userId)) return received(false, "unknown_user");

  return await asService(async (tx) => {
    const [{ known }] = await tx`select private.user_exists(${userId}) as known`;
    if (!known) {
      console.log(`[billing-webhook] ${name} names no known account`);
      return received(false, "unknown_user");
    }
    const [seen] = await tx`select 1 from public.billing_events where event_id = ${eventId}`;
    if (seen) return received(false, "duplicate_event");
    const [existing] = await tx`select s.*, p.paid from public.subscriptions s join public.plans p on p.code = s.plan
                                where s.user_id = ${userId} for update of s`;
    const planCode = typeof custom.plan === "string" ? custom.plan : existing?.plan ?? "";
    const [plan] = await tx`select * from public.plans where code = ${planCode}`;
    if (!plan || !plan.paid) return refusal(400, "unknown_plan", "The event names no paid plan");
    const status = typeof attributes.status === "string" ? attributes.status : "active";
    const now = new Date();
    const record = {
      started_at: existing?.started_at ?? now,
      credits_total: existing?.credits_total ?? null,
      provider_subscription_id: typeof data.id === "string" ? data.id : existing?.provider_subscription_id ?? null,
      revoked_reason: existing?.revoked_reason ?? null,
      status: "active",
      renews: true,
      paid_through_at: null as Date | null,
      access_ends_at: null as Date | null,
    };
    if (name === "subscription_created" || !existing?.paid || existing.status === "expired") {
      // A new subscription: its periods start now.
      record.started_at = now;
      record.credits_total = null;
    }
    const [{ period_end: periodEnd }] = await tx`select period_end from private.monthly_period(
      ${record.started_at}, ${now}, ${Math.max(1, plan.billing_months)})`;
    if (name === "subscription_cancelled" || status === "cancelled") {
      record.status = "cancelled";
      record.renews = false;
      record.paid_through_at = time(attributes.ends_at) ?? periodEnd;
      record.access_ends_at = record.paid_through_at;
    } else if (name === "subscription_expired" || status === "expired") {
      record.status = "expired";
      record.renews = false;
      record.access_ends_at = now;
      record.paid_through_at = existing?.paid_through_at ?? null;
      record.revoked_reason = "subscription_expired";
    } else if (name === "subscription_payment_failed" || status === "past_due") {
      record.status = "past_due";
      record.paid_through_at = time(attributes.renews_at) ?? periodEnd;
    } else {
      record.paid_through_at = time(attributes.renews_at) ?? periodEnd;
      record.revoked_reason = null;
    }
    await tx`insert into public.billing_events (event_id, user_id, name, received_at)
             values (${eventId}, ${userId}, ${name}, ${now})`;
    await tx`insert into public.subscriptions as s (user_id, plan, status, renews, started_at, paid_through_at,
               access_ends_at, credits_total, provider_subscription_id, revoked_reason, updated_at)
             values (${userId}, ${plan.code}, ${record.status}, ${record.renews}, ${record.started_at},
               ${record.paid_through_at}, ${record.access_ends_at}, ${record.credits_total},
               ${record.provider_subscription_id}, ${record.revoked_reason}, ${now})
             on conflict (user_id) do update set plan = excluded.plan, status = excluded.status,
               renews = excluded.renews, started_at = excluded.started_at, paid_through_at = excluded.paid_through_at,
               access_ends_at = excluded.access_ends_at, credits_total = excluded.credits_total,
               provider_subscription_id = excluded.provider_subscription_id, revoked_reason = excluded.revoked_reason,
               updated_at = excluded.updated_at`;
    console.log(`[billing-webhook] ${name} applied: plan ${plan.code}, status ${record.status}`);
    return received(true);
  });
}

serveFunction(
  { name: "billing-webhook", methods: ["POST"], body: "none", maxBodyBytes, run: () => Promise.reject() },
  webhook,
);
