<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>%lld characters</source>
        <translation>%lld 个字符</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>Auto-Paste</source>
        <translation>自动粘贴</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>正在连接…</translation>
    </message>
    <message>
        <source>Elapsed</source>
        <translation>已录制</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>忘记密码？</translation>
    </message>
    <message>
        <source>Global shortcuts and menu commands continue to work while this workspace is active.</source>
        <translation>在此工作区中，全局快捷键和菜单命令依然可用。</translation>
    </message>
    <message>
        <source>Limit</source>
        <translation>上限</translation>
    </message>
    <message>
        <source>Load Preview</source>
        <translation>加载预览</translation>
    </message>
    <message>
        <source>Need an account?</source>
        <translation>需要账户？</translation>
    </message>
    <message>
        <source>New Recording</source>
        <translation>新建录音</translation>
    </message>
    <message>
        <source>No transcript yet</source>
        <translation>暂无转写文本</translation>
    </message>
    <message>
        <source>Pro Workspace</source>
        <translation>专业工作区</translation>
    </message>
    <message>
        <source>Ready to sign in</source>
        <translation>可以登录</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Sign in to enter the Tindrel workspace.</source>
        <translation>登录以进入 Tindrel 工作区。</translation>
    </message>
    <message>
        <source>Sign-in failed</source>
        <translation>登录失败</translation>
    </message>
    <message>
        <source>Signing In…</source>
        <translation>正在登录…</translation>
    </message>
    <message>
        <source>Start Recording</source>
        <translation>开始录音</translation>
    </message>
    <message>
        <source>Stop Recording</source>
        <translation>停止录音</translation>
    </message>
    <message>
        <source>Stopping triggers transcription immediately.</source>
        <translation>停止后立即开始转写。</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>支持</translation>
    </message>
    <message>
        <source>The main capture action for the entire app.</source>
        <translation>整个应用的主要录音操作。</translation>
    </message>
    <message>
        <source>Tindrel is uploading and transcribing the latest recording.</source>
        <translation>Tindrel 正在上传并转写最新的录音。</translation>
    </message>
    <message>
        <source>Tindrel is validating your session and preparing the workspace.</source>
        <translation>Tindrel 正在验证您的会话并准备工作区。</translation>
    </message>
    <message>
        <source>Transcribe</source>
        <translation>转写</translation>
    </message>
    <message>
        <source>Use email and password or continue with a connected identity provider.</source>
        <translation>使用邮箱和密码登录，或通过已关联的身份提供商继续。</translation>
    </message>
    <message>
        <source>Verifying credentials</source>
        <translation>正在验证凭据</translation>
    </message>
    <message>
        <source>auth.oauth.timed_out</source>
        <translation>两分钟内没有收到浏览器的回应。</translation>
    </message>
    <message>
        <source>home.button.copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>home.button.paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>home.button.retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>login.button.google</source>
        <translation>使用 Google 继续</translation>
    </message>
    <message>
        <source>login.button.signin</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>login.email_label</source>
        <translation>邮箱</translation>
    </message>
    <message>
        <source>login.email_placeholder</source>
        <translation>you@example.com</translation>
    </message>
    <message>
        <source>login.password_label</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>login.password_placeholder</source>
        <translation>输入密码</translation>
    </message>
    <message>
        <source>login.title</source>
        <translation>欢迎回来</translation>
    </message>
    <message>
        <source>recorder.warning.remaining</source>
        <translation>本次录音还剩 %d 秒</translation>
    </message>
    <message>
        <source>tab.history</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>tab.recording</source>
        <translation>录音</translation>
    </message>
    <message>
        <source>tab.settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>tab.statistics</source>
        <translation>统计</translation>
    </message>
    <message>
        <source>workspace.placeholder</source>
        <translation>此工作区将在 Tindrel 的下一个版本中提供。</translation>
    </message>
</context>
</TS>
