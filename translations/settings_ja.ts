<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Localizable</name>
    <message>
        <source>settings_retention_saved</source>
        <translation>保存期間の設定を保存しました。</translation>
    </message>
    <message>
        <source>settings_retention_requires_login</source>
        <translation>録音とテキストの保存期間を変更するには、サインインしてください。</translation>
    </message>
    <message>
        <source>settings_account_delete_sign_in_required</source>
        <translation>アカウントを削除する前に、もう一度サインインしてください。</translation>
    </message>
    <message>
        <source>settings_account_delete_cancellation_required</source>
        <translation>「サブスクリプションの管理」で今後の自動更新を停止してから、もう一度アカウントの削除をお試しください。</translation>
    </message>
    <message>
        <source>settings_account_delete_retry</source>
        <translation>現在アカウントを削除できません。しばらくしてからもう一度お試しください。</translation>
    </message>
    <message>
        <source>error.operation_not_completed</source>
        <translation>操作を完了できませんでした。（%@ エラー %d）</translation>
    </message>
</context>
</TS>
