<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
        <translation>已取消使用 %@ 登录。</translation>
    </message>
    <message>
        <source>auth.oauth.failed</source>
        <translation>使用 %@ 登录失败：%@</translation>
    </message>
    <message>
        <source>error.statistics.not_authenticated</source>
        <translation>您尚未登录，请重新登录。</translation>
    </message>
    <message>
        <source>error.auth.session_expired</source>
        <translation>您的登录已过期，请重新登录。</translation>
    </message>
    <message>
        <source>auth.oauth.missing_callback</source>
        <translation>此版本未配置登录回调地址。</translation>
    </message>
    <message>
        <source>auth.oauth.callback_registration_failed</source>
        <translation>Tindrel 无法注册以接收浏览器返回的登录结果。</translation>
    </message>
    <message>
        <source>auth.oauth.browser_open_failed</source>
        <translation>无法打开网页浏览器。</translation>
    </message>
    <message>
        <source>auth.oauth.attempt_in_progress</source>
        <translation>已有一个登录正在进行。</translation>
    </message>
</context>
</TS>
