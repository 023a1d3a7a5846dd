// Replaced by the published library at build time.
