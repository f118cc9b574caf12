<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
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
        <translation>%@ でのサインインはキャンセルされました。</translation>
    </message>
    <message>
        <source>auth.oauth.failed</source>
        <translation>%@ でのサインインに失敗しました：%@</translation>
    </message>
    <message>
        <source>error.statistics.not_authenticated</source>
        <translation>サインインしていません。もう一度サインインしてください。</translation>
    </message>
    <message>
        <source>error.auth.session_expired</source>
        <translation>サインインの有効期限が切れました。もう一度サインインしてください。</translation>
    </message>
    <message>
        <source>auth.oauth.missing_callback</source>
        <translation>このビルドにはサインインのコールバックアドレスが設定されていません。</translation>
    </message>
    <message>
        <source>auth.oauth.callback_registration_failed</source>
        <translation>Tindrel はブラウザーからのサインイン結果を受け取る登録ができませんでした。</translation>
    </message>
    <message>
        <source>auth.oauth.browser_open_failed</source>
        <translation>ウェブブラウザーを開けませんでした。</translation>
    </message>
    <message>
        <source>auth.oauth.attempt_in_progress</source>
        <translation>サインインはすでに進行中です。</translation>
    </message>
</context>
</TS>
