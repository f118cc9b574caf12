<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>Localizable</name>
    <message>
        <source>%lld characters</source>
        <translation>%lld 文字</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>アカウント</translation>
    </message>
    <message>
        <source>Auto-Paste</source>
        <translation>自動ペースト</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>接続中…</translation>
    </message>
    <message>
        <source>Elapsed</source>
        <translation>経過</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>パスワードをお忘れですか？</translation>
    </message>
    <message>
        <source>Global shortcuts and menu commands continue to work while this workspace is active.</source>
        <translation>このワークスペースを開いている間も、グローバルショートカットとメニューコマンドは使えます。</translation>
    </message>
    <message>
        <source>Limit</source>
        <translation>上限</translation>
    </message>
    <message>
        <source>Load Preview</source>
        <translation>プレビューを読み込む</translation>
    </message>
    <message>
        <source>Need an account?</source>
        <translation>アカウントが必要ですか？</translation>
    </message>
    <message>
        <source>New Recording</source>
        <translation>新規録音</translation>
    </message>
    <message>
        <source>No transcript yet</source>
        <translation>まだ文字起こしはありません</translation>
    </message>
    <message>
        <source>Pro Workspace</source>
        <translation>プロ ワークスペース</translation>
    </message>
    <message>
        <source>Ready to sign in</source>
        <translation>サインインの準備ができました</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>サインアウト</translation>
    </message>
    <message>
        <source>Sign in to enter the Tindrel workspace.</source>
        <translation>サインインして Tindrel のワークスペースに入ります。</translation>
    </message>
    <message>
        <source>Sign-in failed</source>
        <translation>サインインできませんでした</translation>
    </message>
    <message>
        <source>Signing In…</source>
        <translation>サインイン中…</translation>
    </message>
    <message>
        <source>Start Recording</source>
        <translation>録音を開始</translation>
    </message>
    <message>
        <source>Stop Recording</source>
        <translation>録音を停止</translation>
    </message>
    <message>
        <source>Stopping triggers transcription immediately.</source>
        <translation>停止するとすぐに文字起こしが始まります。</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>サポート</translation>
    </message>
    <message>
        <source>The main capture action for the entire app.</source>
        <translation>アプリ全体のメインの録音操作です。</translation>
    </message>
    <message>
        <source>Tindrel is uploading and transcribing the latest recording.</source>
        <translation>Tindrel が最新の録音をアップロードして文字起こししています。</translation>
    </message>
    <message>
        <source>Tindrel is validating your session and preparing the workspace.</source>
        <translation>Tindrel がセッションを確認し、ワークスペースを準備しています。</translation>
    </message>
    <message>
        <source>Transcribe</source>
        <translation>文字起こし</translation>
    </message>
    <message>
        <source>Use email and password or continue with a connected identity provider.</source>
        <translation>メールアドレスとパスワードを使うか、連携済みの ID プロバイダーで続行してください。</translation>
    </message>
    <message>
        <source>Verifying credentials</source>
        <translation>認証情報を確認しています</translation>
    </message>
    <message>
        <source>auth.oauth.timed_out</source>
        <translation>2 分以内にブラウザーから応答がありませんでした。</translation>
    </message>
    <message>
        <source>home.button.copy</source>
        <translation>コピー</translation>
    </message>
    <message>
        <source>home.button.paste</source>
        <translation>ペースト</translation>
    </message>
    <message>
        <source>home.button.retry</source>
        <translation>再試行</translation>
    </message>
    <message>
        <source>login.button.google</source>
        <translation>Google で続行</translation>
    </message>
    <message>
        <source>login.button.signin</source>
        <translation>サインイン</translation>
    </message>
    <message>
        <source>login.email_label</source>
        <translation>メールアドレス</translation>
    </message>
    <message>
        <source>login.email_placeholder</source>
        <translation>you@example.com</translation>
    </message>
    <message>
        <source>login.password_label</source>
        <translation>パスワード</translation>
    </message>
    <message>
        <source>login.password_placeholder</source>
        <translation>パスワードを入力</translation>
    </message>
    <message>
        <source>login.title</source>
        <translation>おかえりなさい</translation>
    </message>
    <message>
        <source>recorder.warning.remaining</source>
        <translation>録音の残り時間は %d 秒です</translation>
    </message>
    <message>
        <source>tab.history</source>
        <translation>履歴</translation>
    </message>
    <message>
        <source>tab.recording</source>
        <translation>録音</translation>
    </message>
    <message>
        <source>tab.settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>tab.statistics</source>
        <translation>統計</translation>
    </message>
    <message>
        <source>workspace.placeholder</source>
        <translation>このワークスペースは Tindrel の次のバージョンで利用できるようになります。</translation>
    </message>
</context>
</TS>
