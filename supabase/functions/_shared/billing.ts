// The billing provider's links. Checkout: the store's page for the plan's variant, carrying
// the user's id and plan, so the provider's webhook can be matched to the account. Portal: the
// provider's customer portal of the subscription when its API key is set, else a signed,
// short-lived link to the store's billing page.

import { env } from "./http.ts";

const encoder = new TextEncoder();

export function providerDomain(): string {
  return env("BILLING_PROVIDER_DOMAIN", "lemonsqueezy.com");
}

function storeUrl(): string {
  return env("BILLING_STORE_URL", `https://tindrel.${providerDomain()}`).replace(/\/+$/, "");
}

export async function hmacHex(secret: string, message: Uint8Array<ArrayBuffer>): Promise<string> {
  const key = await crypto.subtle.importKey("raw", encoder.encode(secret), { name: "HMAC", hash: "SHA-256" }, false, [
    "sign",
  ]);
  const signature = new Uint8Array(await crypto.subtle.sign("HMAC", key, message));
  return Array.from(signature, (b) => b.toString(16).padStart(2, "0")).join("");
}

// A plan's product variant: configured per plan, or a fixed name-based id.
async function variantOf(plan: string): Promise<string> {
  const configured = env(`BILLING_VARIANT_${plan.toUpperCase()}`);
  if (configured) return configured;
  // A name-based (version 5) UUID in the null namespace.
  const name = encoder.encode(`tindrel-variant-${plan}`);
  const input = new Uint8Array(16 + name.length);
  input.set(name, 16);
  const bytes = new Uint8Array(await crypto.subtle.digest("SHA-1", input)).slice(0, 16);
  bytes[6] = (bytes[6] & 0x0f) | 0x50;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}

export async function checkoutUrl(userId: string, email: string, plan: string): Promise<string> {
  const url = new URL(`${storeUrl()}/checkout/buy/${await variantOf(plan)}`);
  url.searchParams.set("checkout[custom][user_id]", userId);
  url.searchParams.set("checkout[custom][plan]", plan);
  if (email) url.searchParams.set("checkout[email]", email);
  return url.toString();
}

export async function portalUrl(userId: string, subscriptionId: string | null): Promise<string> {
  const apiKey = env("BILLING_API_KEY");
  if (apiKey && subscriptionId) {
    const reply = await fetch(`https://api.${providerDomain()}/v1/subscriptions/${encodeURIComponent(subscriptionId)}`, {
      headers: { Authorization: `Bearer ${apiKey}`, Accept: "application/vnd.api+json" },
    });
    if (reply.ok) {
      const portal = (await reply.json())?.data?.attributes?.urls?.customer_portal;
      if (typeof portal === "string") return portal;
    }
  }
  const expires = String(Math.floor(Date.now() / 1000) + 3600);
  const signature = await hmacHex(env("BILLING_WEBHOOK_SECRET"), encoder.encode(`portal:${userId}:${expires}`));
  const url = new URL(`${storeUrl()}/billing`);
  url.searchParams.set("user_id", userId);
  url.searchParams.set("expires", expires);
  url.searchParams.set("signature", signature);
  return url.toString();
}
