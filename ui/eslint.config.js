import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The page reaches the host only through ui/bridge/ and the vendor service only
// through ui/service/. Page tests run in Node beside the browser (their
// requests are the test's own), so only the transport rule applies to them.
const transport = [
  {
    selector: "MemberExpression[property.name='webkit']",
    message: 'The host transport (window.webkit) is used only in ui/bridge/.',
  },
  {
    selector: "MemberExpression[property.name='webview']",
    message: 'The host transport (window.chrome.webview) is used only in ui/bridge/.',
  },
  {
    selector: "ObjectPattern > Property[key.name=/^(webkit|webview)$/]",
    message: 'The host transport is used only in ui/bridge/.',
  },
];
const requests = [
  {
    selector: "MemberExpression[property.name='fetch']",
    message: 'Requests to the vendor service are made only in ui/service/.',
  },
];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.strict,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
    },
  },
  {
    files: ['**/*.{ts,tsx}'],
    ignores: ['bridge/**', 'service/**', 'page-tests/**'],
    rules: {
      'no-restricted-syntax': ['error', ...transport, ...requests],
      'no-restricted-globals': ['error', { name: 'fetch', message: requests[0].message }],
    },
  },
  {
    files: ['service/**/*.{ts,tsx}', 'page-tests/**/*.ts'],
    rules: { 'no-restricted-syntax': ['error', ...transport] },
  },
  {
    files: ['bridge/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-syntax': ['error', ...requests],
      'no-restricted-globals': ['error', { name: 'fetch', message: requests[0].message }],
    },
  },
);
