#!/bin/sh
# The demo product's set-up program. The installer starts it in the
# directory it has just installed into, so everything here is relative to
# the current directory.

echo
echo "Zendrak demo product: set-up"
echo "============================"
echo
echo "The demo product is installed in:"
echo
echo "    $(pwd)"
echo
echo "Its files:"
echo
ls -l
echo
if [ -f DEMO.INI ]; then
  echo "Settings (DEMO.INI):"
  sed 's/^/    /' DEMO.INI
  echo
fi
printf "Press Enter to finish the set-up. "
read answer || true
echo "Set-up finished."
