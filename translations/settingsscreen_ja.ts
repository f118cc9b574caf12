<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Localizable</name>
    <message>
        <source>Preferences, language, subscription, retention, and account controls stay grouped inside the same desktop workspace.</source>
        <translation>環境設定、言語、サブスクリプション、データ保存期間、アカウントの管理をこのページにまとめています。</translation>
    </message>
    <message>
        <source>General</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>Core app behaviors</source>
        <translation>基本動作</translation>
    </message>
    <message>
        <source>Keep the most-used workflow toggles near the top of Settings.</source>
        <translation>よく使う切り替えを設定の先頭にまとめています。</translation>
    </message>
    <message>
        <source>Run Test Paste</source>
        <translation>テスト貼り付け</translation>
    </message>
    <message>
        <source>settings.button.test_paste</source>
        <translation>貼り付けのテスト</translation>
    </message>
    <message>
        <source>Quickly verify that the desktop paste bridge still works.</source>
        <translation>ほかのアプリへの貼り付けが動作するかをすばやく確認します。</translation>
    </message>
    <message>
        <source>Localization</source>
        <translation>ローカライズ</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>Changing the display language shows a restart reminder instead of silently applying it.</source>
        <translation>表示言語を変更すると、すぐには切り替わらず再起動を案内します。</translation>
    </message>
    <message>
        <source>App Language</source>
        <translation>アプリの言語</translation>
    </message>
    <message>
        <source>History</source>
        <translation>履歴</translation>
    </message>
    <message>
        <source>History workspace preferences</source>
        <translation>履歴ページの設定</translation>
    </message>
    <message>
        <source>These settings influence how dense the history list feels in the new layout.</source>
        <translation>履歴一覧の表示密度を調整します。</translation>
    </message>
    <message>
        <source>Page Size</source>
        <translation>1ページの件数</translation>
    </message>
    <message>
        <source>Show %lld items per page</source>
        <translation>1ページに %lld 件表示</translation>
    </message>
    <message>
        <source>%lld pt</source>
        <translation>%lld pt</translation>
    </message>
    <message>
        <source>settings.history_font_size</source>
        <translation>履歴の文字サイズ</translation>
    </message>
    <message>
        <source>settings.history_font_size_sample</source>
        <translation>これは履歴の文字サイズの見本です。</translation>
    </message>
    <message>
        <source>Transcription</source>
        <translation>文字起こし</translation>
    </message>
    <message>
        <source>settings_transcription_mode_section</source>
        <translation>文字起こしモード</translation>
    </message>
    <message>
        <source>settings_transcription_mode_detail</source>
        <translation>処理モードを選んでください。モードごとのクレジット消費量を表示しています。</translation>
    </message>
    <message>
        <source>settings_select_mode</source>
        <translation>モード</translation>
    </message>
    <message>
        <source>Transcript Font Size</source>
        <translation>文字起こしの文字サイズ</translation>
    </message>
    <message>
        <source>settings.font_size_sample</source>
        <translation>文字起こしの結果はこの大きさで表示されます。</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>データ</translation>
    </message>
    <message>
        <source>Retention</source>
        <translation>保存期間</translation>
    </message>
    <message>
        <source>Retention limits continue to be saved through the existing service layer.</source>
        <translation>保存期間はアカウントに保存され、すべてのデバイスに適用されます。</translation>
    </message>
    <message>
        <source>settings_retention_audio_label</source>
        <translation>音声の保存期間</translation>
    </message>
    <message>
        <source>settings_retention_text_label</source>
        <translation>テキストの保存期間</translation>
    </message>
    <message>
        <source>settings_retention_value_format</source>
        <translation>%@：%d 日</translation>
    </message>
    <message>
        <source>settings_retention_range</source>
        <translation>範囲：%d〜%d 日</translation>
    </message>
    <message>
        <source>settings_retention_save</source>
        <translation>保存期間を保存</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>表示</translation>
    </message>
    <message>
        <source>Window and density</source>
        <translation>ウィンドウと表示密度</translation>
    </message>
    <message>
        <source>These settings influence how the redesigned workspace reads at a glance.</source>
        <translation>ワークスペースの見た目を調整します。</translation>
    </message>
    <message>
        <source>Show deleted records in History</source>
        <translation>削除した記録を履歴に表示</translation>
    </message>
    <message>
        <source>Subscription</source>
        <translation>サブスクリプション</translation>
    </message>
    <message>
        <source>Subscription &amp; Billing</source>
        <translation>サブスクリプションと請求</translation>
    </message>
    <message>
        <source>This remains an extension page inside Settings, not a top-level workspace.</source>
        <translation>サブスクリプションと請求は設定内のページから開きます。</translation>
    </message>
    <message>
        <source>Manage plan, usage, invoices, and payment method.</source>
        <translation>プラン、利用状況、請求書、支払い方法を管理します。</translation>
    </message>
    <message>
        <source>Open Subscription &amp; Billing</source>
        <translation>サブスクリプションと請求を開く</translation>
    </message>
    <message>
        <source>Session and support</source>
        <translation>サインインとサポート</translation>
    </message>
    <message>
        <source>Account identity stays visible from inside Settings.</source>
        <translation>サインイン中のアカウントを設定から確認できます。</translation>
    </message>
    <message>
        <source>Current User</source>
        <translation>現在のユーザー</translation>
    </message>
    <message>
        <source>settings.user_not_read</source>
        <translation>メールアドレスを取得できません</translation>
    </message>
    <message>
        <source>settings.not_logged_in</source>
        <translation>サインインしていません。</translation>
    </message>
    <message>
        <source>Log Out</source>
        <translation>ログアウト</translation>
    </message>
    <message>
        <source>Contact Support</source>
        <translation>サポートに問い合わせ</translation>
    </message>
    <message>
        <source>Restore Default Settings</source>
        <translation>設定を初期状態に戻す</translation>
    </message>
    <message>
        <source>Danger Zone</source>
        <translation>危険な操作</translation>
    </message>
    <message>
        <source>Irreversible account actions</source>
        <translation>取り消せないアカウント操作</translation>
    </message>
    <message>
        <source>Keep destructive actions visually separated from routine preferences.</source>
        <translation>これらの操作は取り消せません。十分ご注意ください。</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>アカウントを削除</translation>
    </message>
    <message>
        <source>Deleting…</source>
        <translation>削除しています…</translation>
    </message>
    <message>
        <source>Permanently remove your account and all associated data.</source>
        <translation>アカウントと関連するすべてのデータを完全に削除します。</translation>
    </message>
    <message>
        <source>Delete Account?</source>
        <translation>アカウントを削除しますか？</translation>
    </message>
    <message>
        <source>Are you sure you want to delete your Tindrel account and all associated data? This action is permanent and cannot be undone.</source>
        <translation>Tindrel アカウントと関連するすべてのデータを削除しますか？この操作は取り消せません。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Restart required to apply language change</source>
        <translation>言語の変更には再起動が必要です</translation>
    </message>
    <message>
        <source>Tindrel must be restarted to update the interface to %@. Your active recording session will be saved.</source>
        <translation>表示を%@に切り替えるには Tindrel を再起動してください。録音中のセッションは保存されます。</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>あとで</translation>
    </message>
    <message>
        <source>Restart Now</source>
        <translation>今すぐ再起動</translation>
    </message>
</context>
</TS>
