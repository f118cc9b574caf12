// "delete-account": the caller's account with everything it owns. The account goes through
// the Auth admin API (its rows follow by cascade), then its recordings through Storage.

import { asUser } from "../_shared/db.ts";
import { serveFunction } from "../_shared/function.ts";
import { env } from "../_shared/http.ts";
import * as storage from "../_shared/storage.ts";

serveFunction({
  name: "delete-account",
  methods: ["POST"],
  body: "none",
  maxBodyBytes: 16 * 1024,
  async run({ call, claims, userId }) {
    const { e, keys } = await asUser(claims, async (tx) => ({
      e: (await tx`select private.entitlement() as e`)[0].e,
      // Keys first: once the rows are gone nothing names the objects any more.
      keys: (await tx`select store_key from public.transcriptions where store_key is not null and audio_deleted_at is null
                      union select store_key from public.upload_slots`).map((r: { store_key: string }) => r.store_key),
    }));
    // Deleting the account would leave the provider billing someone who no longer exists.
    if (e.entitled && (e.renewing || e.provider_status === "past_due")) {
      return call.fail(409, "subscription_cancellation_required", "Cancel the subscription's renewals first", {},
        { action: "open_billing_portal" });
    }
    const reply = await fetch(`${env("SUPABASE_URL")}/auth/v1/admin/users/${userId}`, {
      method: "DELETE",
      headers: { Authorization: `Bearer ${storage.serviceKey()}`, apikey: env("SUPABASE_ANON_KEY") },
    });
    if (!reply.ok) {
      console.error(`[delete-account] the auth service answered ${reply.status}`);
      return call.fail(500, "database_error", "The account could not be deleted");
    }
    await reply.body?.cancel();
    try {
      await storage.remove(storage.serviceKey(), keys);
    } catch (error) {
      // The account is gone either way; what is left is unreachable and the sweep's to find.
      console.error(`[delete-account] objects not removed: ${error instanceof Error ? error.message : error}`);
    }
    console.log(`[delete-account] Account ${userId} deleted by its owner`);
    return call.ok({ deleted: true });
  },
});
