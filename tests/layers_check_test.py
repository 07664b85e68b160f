#!/usr/bin/env python3
"""The layer check on a small tree of its own: it must pass a tree that keeps
the order and name each include that goes up or sideways, and each link that
no include uses."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'layers_check.py')

LAYERS = '# top first\nhost\nweb\nindustrial niceplanet\n# a subfolder with a layer of its own\nindustrial/engine\ncommon\n'


def run(files):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'docs'))
        with open(os.path.join(root, 'docs', 'layers.txt'), 'w') as f:
            f.write(LAYERS)
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    downward = {
        'host/CMakeLists.txt': 'add_executable(server main.cpp)\ntarget_link_libraries(server PRIVATE web_lib)\n',
        'web/CMakeLists.txt': '# links downward\nadd_library(web_lib a.cpp)\n'
                              'target_link_libraries(web_lib\n  PUBLIC common_lib PRIVATE Poco::Net)\n'
                              'add_subdirectory(http)\n',
        'web/http/CMakeLists.txt': 'target_sources(web_lib PRIVATE listener.cpp)\n',
        # web_lib uses common_lib through a header of its own
        'web/a.cpp': '#include "web/http/listener.h"\n',
        'web/http/listener.cpp': '#include "web/http/listener.h"\n',
        'common/CMakeLists.txt': 'add_library(common_lib settings.cpp)\nadd_library(text_lib text.cpp)\n',
        'host/main.cpp': '#include "web/listener.h"\n#include "common/settings.h"\n#include <vector>\n',
        'web/http/listener.h': '#include "web/module.h"\n#include "common/settings.h"\n',
        'industrial/log.cpp': '#include "industrial/log.h"\n#include "local.h"\n',
        'common/settings.cpp': '#include "common/settings.h"\n',
        'industrial/engine/e.cpp': '#include "industrial/engine/e.h"\n#include "common/settings.h"\n',
        'niceplanet/calls.cpp': '#include "industrial/engine/e.h"\n',
    }
    failures = []
    code, out = run(downward)
    if code != 0:
        failures.append(f'a tree that keeps the order failed:\n{out}')

    cases = [
        ('web/http/listener.cpp', '#include "host/main.h"\n', 'up'),
        ('common/text.h', '  #  include "web/request.h"\n', 'up'),
        ('industrial/log.cpp', '#include "niceplanet/calls.h"\n', 'sideways'),
        ('industrial/engine/e.cpp', '#include "industrial/log.h"\n', 'up'),
        ('common/CMakeLists.txt', 'add_library(common_lib settings.cpp)\n'
                                  'target_link_libraries(common_lib PRIVATE\n  web_lib)\n', 'up'),
        ('web/http/CMakeLists.txt', 'target_sources(web_lib PRIVATE listener.cpp)\n'
                                    'target_link_libraries(web_lib PRIVATE text_lib)\n', 'unused'),
        ('host/CMakeLists.txt', 'add_executable(server main.cpp)\n'
                                'target_link_libraries(server PRIVATE web_lib common_lib text_lib)\n', 'unused'),
    ]
    for path, text, kind in cases:
        code, out = run({**downward, path: text})
        if code == 0 or path + ':' not in out or f'({kind})' not in out:
            failures.append(f'{path} including {text.strip()} was not reported as {kind}:\n{out}')

    for failure in failures:
        print(failure)
    print(f'{len(cases) + 1 - len(failures)} passed, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
