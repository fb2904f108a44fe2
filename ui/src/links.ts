import application from '../../app-config/application.json';
import links from '../../app-config/links.json';

/** The outside addresses of the build, from app-config/links.json. */
const repository = links.repository.replace(/\/+$/, '');

export const aboutLinks = {
  github: repository,
  licenses: `${repository}/blob/main/THIRD_PARTY_NOTICES.md`,
  privacy: `${repository}/blob/main/PRIVACY.md`,
  terms: `${repository}/blob/main/TERMS.md`,
} as const;

export const feedbackLinks = {
  github: `${repository}/issues`,
  x: links.x,
  email: `mailto:${links.email}`,
} as const;

/** The hosts that the application talks to, in the order in which Data & Privacy lists them. */
export const networkHosts = [
  'accounts.google.com',
  'oauth2.googleapis.com',
  '*.googleapis.com',
  'dl.google.com',
  'micro.mamba.pm',
  'conda.anaconda.org',
  'pypi.org',
  new URL(application.plugins.updater.endpoints[0] ?? 'https://localhost').host,
] as const;
