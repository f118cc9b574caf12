// "billing-checkout": a link to the provider's checkout for a paid plan.

import { checkoutUrl } from "../_shared/billing.ts";
import { asUser } from "../_shared/db.ts";
import { serveFunction } from "../_shared/function.ts";

serveFunction({
  name: "billing-checkout",
  methods: ["POST"],
  body: "json",
  maxBodyBytes: 16 * 1024,
  async run({ call, claims, body, userId }) {
    const plan = body["plan"];
    if (plan !== "monthly" && plan !== "yearly") {
      return call.fail(400, "invalid_plan", 'plan must be "monthly" or "yearly"');
    }
    const { e, email } = await asUser(claims, async (tx) => ({
      e: (await tx`select private.entitlement() as e`)[0].e,
      email: typeof claims.email === "string" ? claims.email : "",
    }));
    // A second purchase would bill the user twice; a plan that still renews is changed in the
    // portal instead.
    if (e.entitled && (e.renewing || e.is_unlimited || e.provider_status === "past_due")) {
      return call.fail(409, "active_subscription_exists",
        "A subscription that renews already exists; manage it in the customer portal");
    }
    return call.ok({ url: await checkoutUrl(userId, email, plan) });
  },
});
