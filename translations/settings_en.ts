<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>settings_retention_saved</source>
        <translation>Retention settings saved.</translation>
    </message>
    <message>
        <source>settings_retention_requires_login</source>
        <translation>Sign in to change how long your recordings and texts are kept.</translation>
    </message>
    <message>
        <source>settings_account_delete_sign_in_required</source>
        <translation>Please sign in again before deleting your account.</translation>
    </message>
    <message>
        <source>settings_account_delete_cancellation_required</source>
        <translation>Cancel future renewals in Manage Subscription, then retry account deletion.</translation>
    </message>
    <message>
        <source>settings_account_delete_retry</source>
        <translation>Account deletion is temporarily unavailable. Please try again.</translation>
    </message>
    <message>
        <source>error.operation_not_completed</source>
        <translation>The operation couldn’t be completed. (%@ error %d.)</translation>
    </message>
</context>
</TS>
