<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>%lld characters</source>
        <translation>%lld characters</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Auto-Paste</source>
        <translation>Auto-Paste</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>Elapsed</source>
        <translation>Elapsed</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>Forgot password?</translation>
    </message>
    <message>
        <source>Global shortcuts and menu commands continue to work while this workspace is active.</source>
        <translation>Global shortcuts and menu commands continue to work while this workspace is active.</translation>
    </message>
    <message>
        <source>Limit</source>
        <translation>Limit</translation>
    </message>
    <message>
        <source>Load Preview</source>
        <translation>Load Preview</translation>
    </message>
    <message>
        <source>Need an account?</source>
        <translation>Need an account?</translation>
    </message>
    <message>
        <source>New Recording</source>
        <translation>New Recording</translation>
    </message>
    <message>
        <source>No transcript yet</source>
        <translation>No transcript yet</translation>
    </message>
    <message>
        <source>Pro Workspace</source>
        <translation>Pro Workspace</translation>
    </message>
    <message>
        <source>Ready to sign in</source>
        <translation>Ready to sign in</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>Sign Out</translation>
    </message>
    <message>
        <source>Sign in to enter the Tindrel workspace.</source>
        <translation>Sign in to enter the Tindrel workspace.</translation>
    </message>
    <message>
        <source>Sign-in failed</source>
        <translation>Sign-in failed</translation>
    </message>
    <message>
        <source>Signing In…</source>
        <translation>Signing In…</translation>
    </message>
    <message>
        <source>Start Recording</source>
        <translation>Start Recording</translation>
    </message>
    <message>
        <source>Stop Recording</source>
        <translation>Stop Recording</translation>
    </message>
    <message>
        <source>Stopping triggers transcription immediately.</source>
        <translation>Stopping triggers transcription immediately.</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>The main capture action for the entire app.</source>
        <translation>The main capture action for the entire app.</translation>
    </message>
    <message>
        <source>Tindrel is uploading and transcribing the latest recording.</source>
        <translation>Tindrel is uploading and transcribing the latest recording.</translation>
    </message>
    <message>
        <source>Tindrel is validating your session and preparing the workspace.</source>
        <translation>Tindrel is validating your session and preparing the workspace.</translation>
    </message>
    <message>
        <source>Transcribe</source>
        <translation>Transcribe</translation>
    </message>
    <message>
        <source>Use email and password or continue with a connected identity provider.</source>
        <translation>Use email and password or continue with a connected identity provider.</translation>
    </message>
    <message>
        <source>Verifying credentials</source>
        <translation>Verifying credentials</translation>
    </message>
    <message>
        <source>auth.oauth.timed_out</source>
        <translation>No answer came from the browser within two minutes.</translation>
    </message>
    <message>
        <source>home.button.copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>home.button.paste</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>home.button.retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>login.button.google</source>
        <translation>Continue with Google</translation>
    </message>
    <message>
        <source>login.button.signin</source>
        <translation>Sign In</translation>
    </message>
    <message>
        <source>login.email_label</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>login.email_placeholder</source>
        <translation>you@example.com</translation>
    </message>
    <message>
        <source>login.password_label</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>login.password_placeholder</source>
        <translation>Your password</translation>
    </message>
    <message>
        <source>login.title</source>
        <translation>Welcome back</translation>
    </message>
    <message>
        <source>recorder.warning.remaining</source>
        <translation>%d seconds left in this recording</translation>
    </message>
    <message>
        <source>tab.history</source>
        <translation>History</translation>
    </message>
    <message>
        <source>tab.recording</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>tab.settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>tab.statistics</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>workspace.placeholder</source>
        <translation>This workspace arrives with the next version of Tindrel.</translation>
    </message>
</context>
</TS>
