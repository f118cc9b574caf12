<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>Preferences, language, subscription, retention, and account controls stay grouped inside the same desktop workspace.</source>
        <translation>Preferences, language, subscription, retention, and account controls stay grouped inside the same desktop workspace.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Core app behaviors</source>
        <translation>Core app behaviors</translation>
    </message>
    <message>
        <source>Keep the most-used workflow toggles near the top of Settings.</source>
        <translation>Keep the most-used workflow toggles near the top of Settings.</translation>
    </message>
    <message>
        <source>Run Test Paste</source>
        <translation>Run Test Paste</translation>
    </message>
    <message>
        <source>settings.button.test_paste</source>
        <translation>Test Paste</translation>
    </message>
    <message>
        <source>Quickly verify that the desktop paste bridge still works.</source>
        <translation>Quickly verify that the desktop paste bridge still works.</translation>
    </message>
    <message>
        <source>Localization</source>
        <translation>Localization</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Changing the display language shows a restart reminder instead of silently applying it.</source>
        <translation>Changing the display language shows a restart reminder instead of silently applying it.</translation>
    </message>
    <message>
        <source>App Language</source>
        <translation>App Language</translation>
    </message>
    <message>
        <source>History</source>
        <translation>History</translation>
    </message>
    <message>
        <source>History workspace preferences</source>
        <translation>History workspace preferences</translation>
    </message>
    <message>
        <source>These settings influence how dense the history list feels in the new layout.</source>
        <translation>These settings influence how dense the history list feels in the new layout.</translation>
    </message>
    <message>
        <source>Page Size</source>
        <translation>Page Size</translation>
    </message>
    <message>
        <source>Show %lld items per page</source>
        <translation>Show %lld items per page</translation>
    </message>
    <message>
        <source>%lld pt</source>
        <translation>%lld pt</translation>
    </message>
    <message>
        <source>settings.history_font_size</source>
        <translation>History Font Size</translation>
    </message>
    <message>
        <source>settings.history_font_size_sample</source>
        <translation>The quick brown fox jumps over the lazy dog.</translation>
    </message>
    <message>
        <source>Transcription</source>
        <translation>Transcription</translation>
    </message>
    <message>
        <source>settings_transcription_mode_section</source>
        <translation>Transcription Mode</translation>
    </message>
    <message>
        <source>settings_transcription_mode_detail</source>
        <translation>Choose a processing mode. Credit use is shown by mode.</translation>
    </message>
    <message>
        <source>settings_select_mode</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Transcript Font Size</source>
        <translation>Transcript Font Size</translation>
    </message>
    <message>
        <source>settings.font_size_sample</source>
        <translation>This is how your transcripts will look.</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Retention</source>
        <translation>Retention</translation>
    </message>
    <message>
        <source>Retention limits continue to be saved through the existing service layer.</source>
        <translation>Retention limits continue to be saved through the existing service layer.</translation>
    </message>
    <message>
        <source>settings_retention_audio_label</source>
        <translation>Keep audio</translation>
    </message>
    <message>
        <source>settings_retention_text_label</source>
        <translation>Keep text</translation>
    </message>
    <message>
        <source>settings_retention_value_format</source>
        <translation>%@: %d days</translation>
    </message>
    <message>
        <source>settings_retention_range</source>
        <translation>Range: %d–%d days</translation>
    </message>
    <message>
        <source>settings_retention_save</source>
        <translation>Save Retention Settings</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>Window and density</source>
        <translation>Window and density</translation>
    </message>
    <message>
        <source>These settings influence how the redesigned workspace reads at a glance.</source>
        <translation>These settings influence how the redesigned workspace reads at a glance.</translation>
    </message>
    <message>
        <source>Show deleted records in History</source>
        <translation>Show deleted records in History</translation>
    </message>
    <message>
        <source>Subscription</source>
        <translation>Subscription</translation>
    </message>
    <message>
        <source>Subscription &amp; Billing</source>
        <translation>Subscription &amp; Billing</translation>
    </message>
    <message>
        <source>This remains an extension page inside Settings, not a top-level workspace.</source>
        <translation>This remains an extension page inside Settings, not a top-level workspace.</translation>
    </message>
    <message>
        <source>Manage plan, usage, invoices, and payment method.</source>
        <translation>Manage plan, usage, invoices, and payment method.</translation>
    </message>
    <message>
        <source>Open Subscription &amp; Billing</source>
        <translation>Open Subscription &amp; Billing</translation>
    </message>
    <message>
        <source>Session and support</source>
        <translation>Session and support</translation>
    </message>
    <message>
        <source>Account identity stays visible from inside Settings.</source>
        <translation>Account identity stays visible from inside Settings.</translation>
    </message>
    <message>
        <source>Current User</source>
        <translation>Current User</translation>
    </message>
    <message>
        <source>settings.user_not_read</source>
        <translation>Email unavailable</translation>
    </message>
    <message>
        <source>settings.not_logged_in</source>
        <translation>You are not signed in.</translation>
    </message>
    <message>
        <source>Log Out</source>
        <translation>Log Out</translation>
    </message>
    <message>
        <source>Contact Support</source>
        <translation>Contact Support</translation>
    </message>
    <message>
        <source>Restore Default Settings</source>
        <translation>Restore Default Settings</translation>
    </message>
    <message>
        <source>Danger Zone</source>
        <translation>Danger Zone</translation>
    </message>
    <message>
        <source>Irreversible account actions</source>
        <translation>Irreversible account actions</translation>
    </message>
    <message>
        <source>Keep destructive actions visually separated from routine preferences.</source>
        <translation>Keep destructive actions visually separated from routine preferences.</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>Delete Account</translation>
    </message>
    <message>
        <source>Deleting…</source>
        <translation>Deleting…</translation>
    </message>
    <message>
        <source>Permanently remove your account and all associated data.</source>
        <translation>Permanently remove your account and all associated data.</translation>
    </message>
    <message>
        <source>Delete Account?</source>
        <translation>Delete Account?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete your Tindrel account and all associated data? This action is permanent and cannot be undone.</source>
        <translation>Are you sure you want to delete your Tindrel account and all associated data? This action is permanent and cannot be undone.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Restart required to apply language change</source>
        <translation>Restart required to apply language change</translation>
    </message>
    <message>
        <source>Tindrel must be restarted to update the interface to %@. Your active recording session will be saved.</source>
        <translation>Tindrel must be restarted to update the interface to %@. Your active recording session will be saved.</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>Restart Now</source>
        <translation>Restart Now</translation>
    </message>
</context>
</TS>
