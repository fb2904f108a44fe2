# Sourced from the repository's root: puts the private Node.js, if setup.sh had to install one, first on PATH.
export PATH="$PWD/build/node/node_modules/.bin:$PATH"
