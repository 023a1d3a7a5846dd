// Stand-in: scripts/setup installs the published library from npm.
