<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>auth.provider.google</source>
        <translation>Google</translation>
    </message>
    <message>
        <source>auth.provider.apple</source>
        <translation>Apple</translation>
    </message>
    <message>
        <source>auth.oauth.cancelled</source>
        <translation>Sign-in with %@ was cancelled.</translation>
    </message>
    <message>
        <source>auth.oauth.failed</source>
        <translation>Sign-in with %@ failed: %@</translation>
    </message>
    <message>
        <source>error.statistics.not_authenticated</source>
        <translation>You are not signed in. Please sign in again.</translation>
    </message>
    <message>
        <source>error.auth.session_expired</source>
        <translation>Your sign-in has expired. Please sign in again.</translation>
    </message>
    <message>
        <source>auth.oauth.missing_callback</source>
        <translation>This build has no sign-in callback address configured.</translation>
    </message>
    <message>
        <source>auth.oauth.callback_registration_failed</source>
        <translation>Tindrel could not register itself to receive the sign-in result from the browser.</translation>
    </message>
    <message>
        <source>auth.oauth.browser_open_failed</source>
        <translation>The web browser could not be opened.</translation>
    </message>
    <message>
        <source>auth.oauth.attempt_in_progress</source>
        <translation>A sign-in is already in progress.</translation>
    </message>
</context>
</TS>
