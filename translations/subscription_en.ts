<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>A Settings extension page for plan status, credit usage, portal management, and invoice guidance.</source>
        <translation>A Settings extension page for plan status, credit usage, portal management, and invoice guidance.</translation>
    </message>
    <message>
        <source>Back to Settings</source>
        <translation>Back to Settings</translation>
    </message>
    <message>
        <source>Entitled</source>
        <translation>Entitled</translation>
    </message>
    <message>
        <source>Free</source>
        <translation>Free</translation>
    </message>
    <message>
        <source>Loading subscription…</source>
        <translation>Loading subscription…</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Could not refresh billing. Showing the last known status; try again before changing your plan.</source>
        <translation>Could not refresh billing. Showing the last known status; try again before changing your plan.</translation>
    </message>
    <message>
        <source>Secure checkout opened. Your plan will refresh when you return.</source>
        <translation>Secure checkout opened. Your plan will refresh when you return.</translation>
    </message>
    <message>
        <source>Customer portal opened. Your plan will refresh when you return.</source>
        <translation>Customer portal opened. Your plan will refresh when you return.</translation>
    </message>
    <message>
        <source>Settings &gt; Subscription &amp; Billing</source>
        <translation>Settings &gt; Subscription &amp; Billing</translation>
    </message>
    <message>
        <source>Tindrel Unlimited</source>
        <translation>Tindrel Unlimited</translation>
    </message>
    <message>
        <source>Tindrel Pro</source>
        <translation>Tindrel Pro</translation>
    </message>
    <message>
        <source>Tindrel Free</source>
        <translation>Tindrel Free</translation>
    </message>
    <message>
        <source>Unlimited access is enabled for this account.</source>
        <translation>Unlimited access is enabled for this account.</translation>
    </message>
    <message>
        <source>Billing and invoice management are handled through the customer portal.</source>
        <translation>Billing and invoice management are handled through the customer portal.</translation>
    </message>
    <message>
        <source>Choose a monthly or yearly secure checkout to unlock higher limits and High Accuracy Mode.</source>
        <translation>Choose a monthly or yearly secure checkout to unlock higher limits and High Accuracy Mode.</translation>
    </message>
    <message>
        <source>UNLIMITED</source>
        <translation>UNLIMITED</translation>
    </message>
    <message>
        <source>NO SUBSCRIPTION</source>
        <translation>NO SUBSCRIPTION</translation>
    </message>
    <message>
        <source>Lifetime Access</source>
        <translation>Lifetime Access</translation>
    </message>
    <message>
        <source>Manage Subscription</source>
        <translation>Manage Subscription</translation>
    </message>
    <message>
        <source>Opening Portal…</source>
        <translation>Opening Portal…</translation>
    </message>
    <message>
        <source>Upgrade Monthly · $5/mo</source>
        <translation>Upgrade Monthly · $5/mo</translation>
    </message>
    <message>
        <source>Opening Checkout…</source>
        <translation>Opening Checkout…</translation>
    </message>
    <message>
        <source>Upgrade Yearly · $50/yr</source>
        <translation>Upgrade Yearly · $50/yr</translation>
    </message>
    <message>
        <source>Refresh Status</source>
        <translation>Refresh Status</translation>
    </message>
    <message>
        <source>Refreshing…</source>
        <translation>Refreshing…</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>Usage</translation>
    </message>
    <message>
        <source>Transcription credits</source>
        <translation>Transcription credits</translation>
    </message>
    <message>
        <source>Current backend exposes credit totals and usage, which remain the source of truth for this page.</source>
        <translation>Credit totals and usage come straight from the server, which stays the source of truth for this page.</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>Unlimited</translation>
    </message>
    <message>
        <source>credits remaining</source>
        <translation>credits remaining</translation>
    </message>
    <message>
        <source>Used %lld</source>
        <translation>Used %lld</translation>
    </message>
    <message>
        <source>Total %lld</source>
        <translation>Total %lld</translation>
    </message>
    <message>
        <source>Payment Method</source>
        <translation>Payment Method</translation>
    </message>
    <message>
        <source>Managed in customer portal</source>
        <translation>Managed in customer portal</translation>
    </message>
    <message>
        <source>Payment details, supported methods, and receipts are shown by the LemonSqueezy billing portal.</source>
        <translation>Payment details, supported methods, and receipts are shown by the LemonSqueezy billing portal.</translation>
    </message>
    <message>
        <source>No active paid entitlement</source>
        <translation>No active paid entitlement</translation>
    </message>
    <message>
        <source>Billing details available in portal</source>
        <translation>Billing details available in portal</translation>
    </message>
    <message>
        <source>Payment method details remain in the provider portal and are not mirrored here.</source>
        <translation>Payment method details remain in the provider portal and are not mirrored here.</translation>
    </message>
    <message>
        <source>Open Billing Portal</source>
        <translation>Open Billing Portal</translation>
    </message>
    <message>
        <source>Available with Pro</source>
        <translation>Available with Pro</translation>
    </message>
    <message>
        <source>Billing History</source>
        <translation>Billing History</translation>
    </message>
    <message>
        <source>Invoices and receipts</source>
        <translation>Invoices and receipts</translation>
    </message>
    <message>
        <source>The macOS client does not yet receive invoice line items directly, so invoice downloads route through the billing portal.</source>
        <translation>This desktop app does not receive invoice line items directly yet, so invoice downloads go through the billing portal.</translation>
    </message>
    <message>
        <source>Lifetime access</source>
        <translation>Lifetime access</translation>
    </message>
    <message>
        <source>Lifetime access does not require subscription portal management.</source>
        <translation>Lifetime access does not require subscription portal management.</translation>
    </message>
    <message>
        <source>Not Required</source>
        <translation>Not Required</translation>
    </message>
    <message>
        <source>No paid invoices yet</source>
        <translation>No paid invoices yet</translation>
    </message>
    <message>
        <source>Receipts will be available here after a Pro checkout completes.</source>
        <translation>Receipts will be available here after a Pro checkout completes.</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>Open invoice archive</source>
        <translation>Open invoice archive</translation>
    </message>
    <message>
        <source>Use the customer portal to download past receipts and invoices.</source>
        <translation>Use the customer portal to download past receipts and invoices.</translation>
    </message>
    <message>
        <source>Open Portal</source>
        <translation>Open Portal</translation>
    </message>
    <message>
        <source>Opening…</source>
        <translation>Opening…</translation>
    </message>
    <message>
        <source>Need a specific invoice?</source>
        <translation>Need a specific invoice?</translation>
    </message>
    <message>
        <source>Legacy support address: %@. Use it if you cannot locate a receipt.</source>
        <translation>Legacy support address: %@. Use it if you cannot locate a receipt.</translation>
    </message>
    <message>
        <source>Email Legacy Support</source>
        <translation>Email Legacy Support</translation>
    </message>
</context>
</TS>
