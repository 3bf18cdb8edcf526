# Tandro Backup for Linux: the two commands.
#   make run   installs what is missing (as root), builds, starts Vesk
#   make test  installs what is missing (as root), builds, runs every test

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PACKAGES := cmake g++ make pkg-config zlib1g-dev libgtest-dev libgmock-dev \
            libbenchmark-dev libsqlite3-dev qt6-base-dev libcanberra-dev \
            e2fsprogs tar fonts-dejavu-core

.PHONY: all deps configure build test run bench clean language install-daemon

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

# make language LANG=fr|ja|de puts that translation beside Vesk; LANG=en removes it.
language: build
	@case "$(LANG)" in \
	  fr|ja|de) cp --preserve=xattr $(BUILD_DIR)/app/languages/$(LANG).language $(BUILD_DIR)/app/language \
	            && echo "Installed $(BUILD_DIR)/app/language ($(LANG))";; \
	  en) rm -f $(BUILD_DIR)/app/language && echo "Removed $(BUILD_DIR)/app/language (English)";; \
	  *) echo "usage: make language LANG=fr|ja|de|en"; exit 2;; \
	esac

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

clean:
	rm -rf $(BUILD_DIR)
