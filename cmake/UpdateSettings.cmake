# The self-updater's settings of a build: where the release manifest is, and the minisign public key that every
# installer must be signed by (the base64 of its two-line key file). The release key's secret half never enters
# the repository; a build signed by another key pair sets ORVANE_UPDATE_PUBLIC_KEY to its public half.
set(ORVANE_UPDATE_HOST "github.com" CACHE STRING "Host of the code-hosting service that serves the releases")
set(ORVANE_UPDATE_OWNER "orvane-app" CACHE STRING "Owner of the product's repository on that host")
set(ORVANE_UPDATE_PUBLIC_KEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjJENDgwMkJCMzRGNERFRgpSV1R2VFUreks0RFVZaHhIdnVHakd0TjRhY242K3d2QmtXTlJTY1gxMUJyQnN2ZG1DZkR1R01IWQo="
  CACHE STRING "Base64 of the minisign public-key file that signs the release installers")
set(ORVANE_UPDATE_ENDPOINT
  "https://${ORVANE_UPDATE_HOST}/${ORVANE_UPDATE_OWNER}/orvane/releases/latest/download/latest.json")
