import './styles/index.css';
import { createApp } from 'vue';
import App from './App.vue';
import { attachConsole, isDesktopHost, markWindowsDocument } from './bridge';
import { installGlobalErrorHandlers } from './errors/global-handlers';
import { applyDocumentLanguage, detectSystemLanguage } from './i18n';
import { applyDocumentTheme, webviewScheme } from './theme/document-theme';

markWindowsDocument();
applyDocumentLanguage(detectSystemLanguage());
// The shell gives the webview the scheme of the user's theme, so that even the first frame is right.
applyDocumentTheme(webviewScheme());

if (isDesktopHost()) attachConsole().catch((error) => console.warn('attachConsole failed:', error));
else console.info('[Orbiquill] Browser preview: the command and log bridges are unavailable.');

const app = createApp(App);
installGlobalErrorHandlers(app);
app.mount('#app');
