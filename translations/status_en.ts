<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>status.recording</source>
        <translation>Recording…</translation>
    </message>
    <message>
        <source>status.recording_failed</source>
        <translation>Could not start recording: %@</translation>
    </message>
    <message>
        <source>status.recording_finished</source>
        <translation>Recording finished: %d s, %lld bytes.</translation>
    </message>
    <message>
        <source>status.stopped_by_limit</source>
        <translation>Recording stopped at the %@ limit.</translation>
    </message>
    <message>
        <source>status.recording_no_file</source>
        <translation>The recording could not be found.</translation>
    </message>
    <message>
        <source>status.processing</source>
        <translation>Transcribing again…</translation>
    </message>
    <message>
        <source>status.upload_retrying</source>
        <translation>Upload failed; trying again (%d of %d)…</translation>
    </message>
    <message>
        <source>status.transcription_retrying</source>
        <translation>The transcription service is busy; trying again (%d of %d)…</translation>
    </message>
    <message>
        <source>status.success</source>
        <translation>Transcribed and copied to the clipboard.</translation>
    </message>
    <message>
        <source>status.transcription_failed</source>
        <translation>Couldn’t transcribe the recording: %@</translation>
    </message>
    <message>
        <source>status.session_not_remembered</source>
        <translation>Signed in, but the sign-in could not be saved on this computer: you will need to sign in again next time.</translation>
    </message>
</context>
</TS>
