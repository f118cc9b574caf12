<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>settings_retention_saved</source>
        <translation>保留设置已保存。</translation>
    </message>
    <message>
        <source>settings_retention_requires_login</source>
        <translation>请登录后再更改录音和文本的保留时间。</translation>
    </message>
    <message>
        <source>settings_account_delete_sign_in_required</source>
        <translation>删除账户前，请重新登录。</translation>
    </message>
    <message>
        <source>settings_account_delete_cancellation_required</source>
        <translation>请先在“管理订阅”中取消自动续订，然后再尝试删除账户。</translation>
    </message>
    <message>
        <source>settings_account_delete_retry</source>
        <translation>暂时无法删除账户，请稍后重试。</translation>
    </message>
    <message>
        <source>error.operation_not_completed</source>
        <translation>无法完成该操作。（%@ 错误 %d。）</translation>
    </message>
</context>
</TS>
