// "billing-portal": a link to the provider's customer portal for a paid subscription.

import { portalUrl } from "../_shared/billing.ts";
import { asUser } from "../_shared/db.ts";
import { serveFunction } from "../_shared/function.ts";

serveFunction({
  name: "billing-portal",
  methods: ["POST"],
  body: "none",
  maxBodyBytes: 16 * 1024,
  async run({ call, claims, userId }) {
    const { e, subscription } = await asUser(claims, async (tx) => ({
      e: (await tx`select private.entitlement() as e`)[0].e,
      subscription: (await tx`select provider_subscription_id from public.subscriptions`)[0]?.provider_subscription_id ??
        null,
    }));
    // A lapsed subscription still has invoices to show; only a user who never paid has none.
    if (!e.has_paid_subscription) return call.fail(404, "subscription_not_found", "There is no paid subscription");
    return call.ok({ url: await portalUrl(userId, subscription) });
  },
});
