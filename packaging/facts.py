"""The release's facts that packaging/format.sh says for every format (the
key files' names, the release's address), for the Python checks and
manifests, read from there so that each is written once."""

import os
import re
import sys

FORMAT_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "format.sh")


def fact(name):
    """The value format.sh assigns to name, a line "name=VALUE"."""
    with open(FORMAT_SH) as f:
        found = re.search(rf"^{re.escape(name)}=(\S+)$", f.read(), re.M)
    if found is None:
        sys.exit(f"packaging/format.sh: no {name}=")
    return found.group(1)


KEY_FILE = fact("key_file")
KEYRING_FILE = fact("keyring_file")
RELEASE_URL_DEFAULT = fact("release_url_default")
RELEASE_URL = os.environ.get("TIMEGAPS_RELEASE_URL") or RELEASE_URL_DEFAULT
