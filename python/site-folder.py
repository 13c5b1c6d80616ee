"""Prints the folder under PREFIX from which this interpreter imports packages.

    python3 site-folder.py PREFIX

Of the interpreter's site folders (the system's and the user's) that lie under PREFIX, the one
nearest to it: /usr/local gives /usr/local/lib/python3.X/dist-packages on Debian, ~/.local the
user's site-packages, /usr /usr/lib/python3/dist-packages. A prefix that holds none of them gets
lib/python3.X/site-packages, with a note that PYTHONPATH must name it.
"""

import os
import site
import sys
import sysconfig


def site_folder(prefix: str) -> str:
    prefix = os.path.realpath(os.path.expanduser(prefix))
    candidates = site.getsitepackages() + [site.getusersitepackages()]
    inside = []
    for order, folder in enumerate(candidates):
        relative = os.path.relpath(os.path.realpath(folder), prefix)
        if relative != os.pardir and not relative.startswith(os.pardir + os.sep):
            inside.append((relative.count(os.sep), order, folder))
    if inside:
        return min(inside)[2]
    folder = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    print(f"site-folder.py: {prefix} holds none of the interpreter's site folders; "
          f"add {folder} to PYTHONPATH", file=sys.stderr)
    return folder


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    print(site_folder(sys.argv[1]))
