#!/usr/bin/env bash
# Hostile clients without a window manager: see hostile_clients.sh.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""
start_xvfb
WM=""
WM_NAME=""
source "$(dirname "$0")/hostile_clients.sh"
finish
