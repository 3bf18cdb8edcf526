# Tandro Backup for Linux: the two commands.
#   make run   installs what is missing (as root), builds, starts Vesk
#   make test  installs what is missing (as root), builds, runs every test

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PACKAGES := cmake g++ make pkg-config zlib1g-dev libxxhash-dev libgtest-dev libgmock-dev \
            libbenchmark-dev libsqlite3-dev qt6-base-dev libcanberra-dev \
            e2fsprogs squashfs-tools tar fonts-dejavu-core

.PHONY: all deps configure build test run bench clean language install-daemon install-driver

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

run: build
	@if [ -x $(BUILD_DIR)/app/Vesk ]; then $(BUILD_DIR)/app/Vesk; \
	else echo "Vesk is not built yet. Built so far:"; \
	  find $(BUILD_DIR) -maxdepth 2 -type f -perm -u+x ! -name '*.so' ! -path '*/CMakeFiles/*' | sort; \
	  echo "See README.md for how to try each one."; fi

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks

# Installs VeskDaemon (and Vesk, when built) into $(BINDIR), a systemd user
# unit and an XDG autostart entry that start the daemon with the session.
# Either starts it; a second start finds the first running and ends.
PREFIX ?= $(HOME)/.local
BINDIR ?= $(PREFIX)/bin
CONFIG_HOME ?= $(or $(XDG_CONFIG_HOME),$(HOME)/.config)

install-daemon: build
	@test -x $(BUILD_DIR)/daemon/VeskDaemon || { echo "VeskDaemon is not built yet."; exit 1; }
	@install -d $(BINDIR) $(CONFIG_HOME)/systemd/user $(CONFIG_HOME)/autostart
	@install -m 0755 $(BUILD_DIR)/daemon/VeskDaemon $(BINDIR)/VeskDaemon
	@if [ -x $(BUILD_DIR)/app/Vesk ]; then install -m 0755 $(BUILD_DIR)/app/Vesk $(BINDIR)/Vesk; fi
	@sed 's|@BINDIR@|$(BINDIR)|g' daemon/vesk-daemon.service.in > $(CONFIG_HOME)/systemd/user/vesk-daemon.service
	@sed 's|@BINDIR@|$(BINDIR)|g' daemon/VeskDaemon.desktop.in > $(CONFIG_HOME)/autostart/VeskDaemon.desktop
	@echo "Installed VeskDaemon into $(BINDIR)."
	@echo "Start it now and with every session: systemctl --user enable --now vesk-daemon.service"
	@echo "(desktops without systemd start it through $(CONFIG_HOME)/autostart/VeskDaemon.desktop)"

# Installs Tandrotape into $(BINDIR) and a systemd user unit that starts it
# with the session, publishing below $XDG_RUNTIME_DIR/tandro-dev, and an
# environment.d entry that points the session's programs there too.
# SIMULATE=DIR serves one simulated drive whose tapes are images in DIR
# (CAPACITY= and EARLY_WARNING= in bytes) instead of the real drives.
DRIVER_ARGUMENTS := $(if $(SIMULATE), --simulate $(abspath $(SIMULATE))$(if $(CAPACITY), --capacity $(CAPACITY))$(if $(EARLY_WARNING), --early-warning $(EARLY_WARNING)))

install-driver: build
	@test -x $(BUILD_DIR)/driver/Tandrotape || { echo "Tandrotape is not built yet."; exit 1; }
	@install -d $(BINDIR) $(CONFIG_HOME)/systemd/user $(CONFIG_HOME)/environment.d
	@install -m 0755 $(BUILD_DIR)/driver/Tandrotape $(BINDIR)/Tandrotape
	@sed -e 's|@BINDIR@|$(BINDIR)|g' -e 's|@ARGUMENTS@|$(DRIVER_ARGUMENTS)|g' \
	  driver/tandrotape.service.in > $(CONFIG_HOME)/systemd/user/tandrotape.service
	@echo 'TANDRO_DEV_ROOT=$${XDG_RUNTIME_DIR}/tandro-dev' > $(CONFIG_HOME)/environment.d/60-tandro-dev-root.conf
	@if [ -n "$(SIMULATE)" ]; then install -d $(abspath $(SIMULATE)); fi
	@echo "Installed Tandrotape into $(BINDIR)$(if $(SIMULATE), (simulated drive, tapes in $(abspath $(SIMULATE))))."
	@echo "Start it now and with every session: systemctl --user enable --now tandrotape.service"
	@echo "Log in again (or export TANDRO_DEV_ROOT=\$$XDG_RUNTIME_DIR/tandro-dev) so that Vesk finds its drives."

# make language LANG=fr|ja|de puts that translation beside Vesk; LANG=en removes it.
language: build
	@case "$(LANG)" in \
	  fr|ja|de) cp --preserve=xattr $(BUILD_DIR)/app/languages/$(LANG).language $(BUILD_DIR)/app/language \
	            && echo "Installed $(BUILD_DIR)/app/language ($(LANG))";; \
	  en) rm -f $(BUILD_DIR)/app/language && echo "Removed $(BUILD_DIR)/app/language (English)";; \
	  *) echo "usage: make language LANG=fr|ja|de|en"; exit 2;; \
	esac

clean:
	rm -rf $(BUILD_DIR)
