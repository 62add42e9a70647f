// The manager's version as the build states it: package.json carries the
// project version (a test holds the two equal).
export { version as managerVersion } from '../../package.json';
