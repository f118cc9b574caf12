<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>Preferences, language, subscription, retention, and account controls stay grouped inside the same desktop workspace.</source>
        <translation>偏好设置、语言、订阅、数据保留和账户管理都集中在这个页面。</translation>
    </message>
    <message>
        <source>General</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>Core app behaviors</source>
        <translation>基本行为</translation>
    </message>
    <message>
        <source>Keep the most-used workflow toggles near the top of Settings.</source>
        <translation>最常用的开关放在设置的最上方。</translation>
    </message>
    <message>
        <source>Run Test Paste</source>
        <translation>测试粘贴</translation>
    </message>
    <message>
        <source>settings.button.test_paste</source>
        <translation>测试粘贴</translation>
    </message>
    <message>
        <source>Quickly verify that the desktop paste bridge still works.</source>
        <translation>快速确认能否向其他应用粘贴文字。</translation>
    </message>
    <message>
        <source>Localization</source>
        <translation>本地化</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Changing the display language shows a restart reminder instead of silently applying it.</source>
        <translation>更改显示语言后会提示重新启动，不会悄悄生效。</translation>
    </message>
    <message>
        <source>App Language</source>
        <translation>应用语言</translation>
    </message>
    <message>
        <source>History</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>History workspace preferences</source>
        <translation>历史记录页面偏好</translation>
    </message>
    <message>
        <source>These settings influence how dense the history list feels in the new layout.</source>
        <translation>这些设置决定历史记录列表的显示密度。</translation>
    </message>
    <message>
        <source>Page Size</source>
        <translation>每页条数</translation>
    </message>
    <message>
        <source>Show %lld items per page</source>
        <translation>每页显示 %lld 条</translation>
    </message>
    <message>
        <source>%lld pt</source>
        <translation>%lld pt</translation>
    </message>
    <message>
        <source>settings.history_font_size</source>
        <translation>历史记录字号</translation>
    </message>
    <message>
        <source>settings.history_font_size_sample</source>
        <translation>这是历史记录的示例文字。</translation>
    </message>
    <message>
        <source>Transcription</source>
        <translation>转写</translation>
    </message>
    <message>
        <source>settings_transcription_mode_section</source>
        <translation>转写模式</translation>
    </message>
    <message>
        <source>settings_transcription_mode_detail</source>
        <translation>选择处理模式。每种模式的额度消耗如下所示。</translation>
    </message>
    <message>
        <source>settings_select_mode</source>
        <translation>模式</translation>
    </message>
    <message>
        <source>Transcript Font Size</source>
        <translation>转写文字字号</translation>
    </message>
    <message>
        <source>settings.font_size_sample</source>
        <translation>转写结果将以这个大小显示。</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>数据</translation>
    </message>
    <message>
        <source>Retention</source>
        <translation>数据保留</translation>
    </message>
    <message>
        <source>Retention limits continue to be saved through the existing service layer.</source>
        <translation>保留期限保存在你的账户中，在所有设备上生效。</translation>
    </message>
    <message>
        <source>settings_retention_audio_label</source>
        <translation>音频保留天数</translation>
    </message>
    <message>
        <source>settings_retention_text_label</source>
        <translation>文本保留天数</translation>
    </message>
    <message>
        <source>settings_retention_value_format</source>
        <translation>%@：%d 天</translation>
    </message>
    <message>
        <source>settings_retention_range</source>
        <translation>范围：%d–%d 天</translation>
    </message>
    <message>
        <source>settings_retention_save</source>
        <translation>保存保留设置</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>Window and density</source>
        <translation>窗口与密度</translation>
    </message>
    <message>
        <source>These settings influence how the redesigned workspace reads at a glance.</source>
        <translation>这些设置决定工作区一眼看上去的样子。</translation>
    </message>
    <message>
        <source>Show deleted records in History</source>
        <translation>在历史记录中显示已删除的记录</translation>
    </message>
    <message>
        <source>Subscription</source>
        <translation>订阅</translation>
    </message>
    <message>
        <source>Subscription &amp; Billing</source>
        <translation>订阅与账单</translation>
    </message>
    <message>
        <source>This remains an extension page inside Settings, not a top-level workspace.</source>
        <translation>订阅与账单是设置中的一个子页面。</translation>
    </message>
    <message>
        <source>Manage plan, usage, invoices, and payment method.</source>
        <translation>管理套餐、用量、发票和付款方式。</translation>
    </message>
    <message>
        <source>Open Subscription &amp; Billing</source>
        <translation>打开订阅与账单</translation>
    </message>
    <message>
        <source>Session and support</source>
        <translation>登录与支持</translation>
    </message>
    <message>
        <source>Account identity stays visible from inside Settings.</source>
        <translation>在设置中随时查看当前登录的账户。</translation>
    </message>
    <message>
        <source>Current User</source>
        <translation>当前用户</translation>
    </message>
    <message>
        <source>settings.user_not_read</source>
        <translation>无法读取邮箱</translation>
    </message>
    <message>
        <source>settings.not_logged_in</source>
        <translation>你尚未登录。</translation>
    </message>
    <message>
        <source>Log Out</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Contact Support</source>
        <translation>联系支持</translation>
    </message>
    <message>
        <source>Restore Default Settings</source>
        <translation>恢复默认设置</translation>
    </message>
    <message>
        <source>Danger Zone</source>
        <translation>危险操作</translation>
    </message>
    <message>
        <source>Irreversible account actions</source>
        <translation>不可撤销的账户操作</translation>
    </message>
    <message>
        <source>Keep destructive actions visually separated from routine preferences.</source>
        <translation>这些操作无法撤销，请谨慎执行。</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>删除账户</translation>
    </message>
    <message>
        <source>Deleting…</source>
        <translation>正在删除…</translation>
    </message>
    <message>
        <source>Permanently remove your account and all associated data.</source>
        <translation>永久删除你的账户及其全部数据。</translation>
    </message>
    <message>
        <source>Delete Account?</source>
        <translation>删除账户？</translation>
    </message>
    <message>
        <source>Are you sure you want to delete your Tindrel account and all associated data? This action is permanent and cannot be undone.</source>
        <translation>确定要删除你的 Tindrel 账户及其全部数据吗？此操作是永久性的，无法撤销。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Restart required to apply language change</source>
        <translation>需要重新启动才能切换语言</translation>
    </message>
    <message>
        <source>Tindrel must be restarted to update the interface to %@. Your active recording session will be saved.</source>
        <translation>Tindrel 需要重新启动，才能将界面切换为%@。当前的录音会被保存。</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>稍后</translation>
    </message>
    <message>
        <source>Restart Now</source>
        <translation>立即重新启动</translation>
    </message>
</context>
</TS>
