// SPDX-License-Identifier: GPL-3.0-or-later
// Build settings of the page. Set them with VITE_SERVICE_NAME and
// VITE_SERVICE_URL in the environment of `npm run build`.
const env = import.meta.env;

export const footerService = {
  name: (env.VITE_SERVICE_NAME as string | undefined) || "Video Studio",
  url: (env.VITE_SERVICE_URL as string | undefined) || "https://example.com/",
};

/** The service's home page with the page's referral query. */
export function footerServiceLink(): string {
  const link = new URL(footerService.url);
  link.searchParams.set("ref", "pellora");
  return link.href;
}
