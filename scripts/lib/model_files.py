"""Writing converted model files into a models folder: each under a temporary name beside its
place, then renamed into place, so a reader never sees half a file."""

import os


def write_atomically(path, data):
    temporary = os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".tmp")
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def save_files(out_dir, files):
    """Writes each name -> bytes of `files` into out_dir, creating the folder first."""
    os.makedirs(out_dir, exist_ok=True)
    for name, data in files.items():
        write_atomically(os.path.join(out_dir, name), data)
