#!/usr/bin/env bash
# Hostile clients under a window manager (openbox): see hostile_clients.sh.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""
start_xvfb
start_wm
WM=openbox
WM_NAME="openbox: "
source "$(dirname "$0")/hostile_clients.sh"
finish
