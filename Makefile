# Tandro Backup for Linux: the two commands.
#   make run   installs what is missing (as root), builds, starts Vesk
#   make test  installs what is missing (as root), builds, runs every test
#   make test-sanitize  the same with AddressSanitizer and UndefinedBehavior-
#              Sanitizer, in build-asan/: any report fails its test
#   make bench installs what is missing (as root), builds every benchmark
#              and prints the table of speed targets (bench/README.md)
#   make fuzz  builds the fuzz targets with clang and libFuzzer in build-fuzz/
#              and runs each for FUZZ_SECONDS on a copy of its seed corpus
#   make run-tape  the same as make run, with a simulated tape drive and
#              three blank image tapes (no tape hardware needed)

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PACKAGES := cmake g++ make pkg-config zlib1g-dev libxxhash-dev libgtest-dev libgmock-dev \
            libbenchmark-dev libsqlite3-dev qt6-base-dev libcanberra-dev \
            e2fsprogs squashfs-tools tar fonts-dejavu-core clang clang-format python3 shared-mime-info
# Only `make fuzz` needs these: clang and its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev
# Only `make bench` needs these: pigz, the peer of the compressed rows.
BENCH_PACKAGES := pigz

.PHONY: all deps fuzz-deps bench-deps configure build test test-sanitize run run-tape bench \
        clean language \
        install-daemon install-driver install install-files uninstall fuzz fuzz-corpus format

all: build

# Installs the packages named in $(1) that are missing (as root), or says
# how to install them.
define install_missing
	@missing=""; \
	for p in $(1); do \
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
endef

deps:
	$(call install_missing,$(PACKAGES))

fuzz-deps:
	$(call install_missing,$(FUZZ_PACKAGES))

bench-deps:
	$(call install_missing,$(BENCH_PACKAGES))

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

# Before the tests, the includes are checked against the layer order, and
# clang reads every file once more for dropped statuses, which g++ does not
# see through virtual calls.
test: build
	@python3 tools/check_format.py .
	@python3 tools/check_layers.py .
	@python3 tools/check_dropped_results.py $(BUILD_DIR)
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The sanitizer pass: the whole tree built with AddressSanitizer and
# UndefinedBehaviorSanitizer in $(SANITIZE_DIR) and every test run there. Any
# report (a bad access, a leak, undefined behaviour) ends the program that
# made it with SANITIZER_EXIT, which fails its test. Qt and the system
# libraries are not built with the sanitizers: what they report from inside
# themselves is suppressed by tools/sanitizers/*.supp, never a report in our
# code. The clang check is not repeated here (the sources are the same);
# the tests are slower, hence the longer timeout.
SANITIZE_DIR ?= build-asan
SANITIZE_TIMEOUT ?= 600
SANITIZER_EXIT := 66
SANITIZERS := $(CURDIR)/tools/sanitizers
ASAN_TEST_OPTIONS := halt_on_error=1:detect_leaks=1:exitcode=$(SANITIZER_EXIT):check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:strict_string_checks=1:suppressions=$(SANITIZERS)/asan.supp
LSAN_TEST_OPTIONS := exitcode=$(SANITIZER_EXIT):print_suppressions=0:suppressions=$(SANITIZERS)/lsan.supp
UBSAN_TEST_OPTIONS := halt_on_error=1:print_stacktrace=1:exitcode=$(SANITIZER_EXIT):suppressions=$(SANITIZERS)/ubsan.supp

test-sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDRO_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) -- --no-print-directory
	@cd $(SANITIZE_DIR) && ASAN_OPTIONS=$(ASAN_TEST_OPTIONS) LSAN_OPTIONS=$(LSAN_TEST_OPTIONS) \
	  UBSAN_OPTIONS=$(UBSAN_TEST_OPTIONS) ctest --output-on-failure -j $(JOBS) --timeout $(SANITIZE_TIMEOUT)

# Puts every C++ file of the tree into the tree's style (.clang-format).
format: deps
	@find . -path './build*' -prune -o -path './.git' -prune -o -path '*/corpus' -prune \
	  -o -path '*/testdata' -prune -o \( -name '*.h' -o -name '*.cpp' \) -print0 | \
	  xargs -0 -P $(JOBS) -n 20 clang-format -i --style=file

run: build
	@if [ -x $(BUILD_DIR)/app/Vesk ]; then $(BUILD_DIR)/app/Vesk; \
	else echo "Vesk is not built yet. Built so far:"; \
	  find $(BUILD_DIR) -maxdepth 2 -type f -perm -u+x ! -name '*.so' ! -path '*/CMakeFiles/*' | sort; \
	  echo "See README.md for how to try each one."; fi

# Vesk with a simulated drive: Tandrotape publishes it below $(TRY_TAPE)/devs
# and keeps its tapes (tape1.img to tape3.img, blank at first, 64 MiB each)
# in $(TRY_TAPE)/tapes; it ends when Vesk does.
TRY_TAPE ?= $(BUILD_DIR)/try-tape
TRY_TAPE_CAPACITY ?= 67108864

run-tape: build
	@test -x $(BUILD_DIR)/app/Vesk || { echo "Vesk is not built yet."; exit 1; }
	@mkdir -p $(TRY_TAPE)/devs $(TRY_TAPE)/tapes
	@devs=$$(cd $(TRY_TAPE)/devs && pwd); tapes=$$(cd $(TRY_TAPE)/tapes && pwd); \
	TANDRO_DEV_ROOT=$$devs $(BUILD_DIR)/driver/Tandrotape --simulate $$tapes --quiet \
	  --capacity $(TRY_TAPE_CAPACITY) --early-warning 1048576 & driver=$$!; \
	trap 'kill $$driver 2>/dev/null' EXIT INT TERM; \
	for i in 1 2 3 4 5 6 7 8 9 10; do [ -S $$devs/tape/scsi/0/0/0 ] && break; sleep 0.3; done; \
	for tape in tape3.img tape2.img tape1.img; do \
	  TANDRO_DEV_ROOT=$$devs $(BUILD_DIR)/veskctl/veskctl tape load $$tape >/dev/null || exit 1; \
	done; \
	echo "Simulated tape drive $$devs/tape/scsi/0/0/0, tapes in $$tapes."; \
	echo "Change tapes with: TANDRO_DEV_ROOT=$$devs $(BUILD_DIR)/veskctl/veskctl tape load tape2.img"; \
	TANDRO_DEV_ROOT=$$devs $(BUILD_DIR)/app/Vesk

# Builds every benchmark, then speed_targets measures the targets in one
# table: BENCH_RUNS runs each, the 1,000,000-file tree with BENCH_FILES_1M=1,
# its scratch folder in BENCH_SCRATCH (else $TMPDIR, else /tmp).
BENCH_RUNS ?= 3
BENCH_FILES_1M ?= 0

bench: configure bench-deps
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks -- --no-print-directory
	@BENCH_RUNS=$(BENCH_RUNS) BENCH_FILES_1M=$(BENCH_FILES_1M) $(BUILD_DIR)/bench/speed_targets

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

# Installs the suite under $(PREFIX) (default ~/.local): Vesk, VeskDaemon,
# veskctl, entrylister and Tandrotape into $(BINDIR); the translations, which
# Vesk picks by the user's locale; the page on the query language; a launcher for the desktop's menu; the
# document types (a backup file is known by its first bytes and opens Vesk)
# and the icons. The desktop's caches are brought up to date where their
# tools are installed. `make uninstall` takes all of it out again.
DATADIR ?= $(PREFIX)/share
PROGRAMS := app/Vesk daemon/VeskDaemon veskctl/veskctl tools/entrylister driver/Tandrotape
TRANSLATIONS := fr ja de
DESKTOP_SHARE := $(BUILD_DIR)/app/desktop/share
MIME_PACKAGES := application-x-vnd.Tandro-backup_file application-x-vnd.Tandro-database \
                 application-x-vnd.Tandro-language-file
ICON_FILES := $(foreach size,16x16 32x32,$(size)/apps/tandro-vesk.png \
                $(foreach type,$(MIME_PACKAGES),$(size)/mimetypes/$(type).png))
LAUNCHER := $(DATADIR)/applications/tandro-vesk.desktop

install: build
	@$(MAKE) --no-print-directory install-files

# The installation of what is built already (the tests use it).
install-files:
	@for program in $(PROGRAMS); do \
	  test -x $(BUILD_DIR)/$$program || { echo "$$program is not built yet."; exit 1; }; \
	done
	@test -f $(DESKTOP_SHARE)/mime/packages/application-x-vnd.Tandro-backup_file.xml || \
	  { echo "The desktop files are not built yet."; exit 1; }
	@install -d $(BINDIR) $(DATADIR)/tandro-backup/languages $(DATADIR)/applications \
	  $(DATADIR)/mime/packages
	@for program in $(PROGRAMS); do install -m 0755 $(BUILD_DIR)/$$program $(BINDIR)/; done
	@for lang in $(TRANSLATIONS); do \
	  install -m 0644 $(BUILD_DIR)/app/languages/$$lang.language $(DATADIR)/tandro-backup/languages/; \
	done
	@for package in $(MIME_PACKAGES); do \
	  install -m 0644 $(DESKTOP_SHARE)/mime/packages/$$package.xml $(DATADIR)/mime/packages/; \
	done
	@for icon in $(ICON_FILES); do \
	  install -D -m 0644 $(DESKTOP_SHARE)/icons/hicolor/$$icon $(DATADIR)/icons/hicolor/$$icon; \
	done
	@install -D -m 0644 docs/query.md $(DATADIR)/doc/tandro-backup/query.md
	@sed 's|@BINDIR@|$(BINDIR)|g' app/ui/tandro-vesk.desktop.in > $(LAUNCHER)
	@$(MAKE) --no-print-directory desktop-caches
	@echo "Installed Tandro Backup into $(PREFIX); Vesk is in the desktop's menu."

uninstall:
	@for program in $(PROGRAMS); do rm -f $(BINDIR)/$$(basename $$program); done
	@rm -rf $(DATADIR)/tandro-backup $(DATADIR)/doc/tandro-backup
	@rm -f $(LAUNCHER)
	@for package in $(MIME_PACKAGES); do rm -f $(DATADIR)/mime/packages/$$package.xml; done
	@for icon in $(ICON_FILES); do rm -f $(DATADIR)/icons/hicolor/$$icon; done
	@$(MAKE) --no-print-directory desktop-caches
	@# What the caches' tools made for our entries alone goes with them.
	@if [ -d $(DATADIR)/mime/packages ] && [ -z "$$(ls -A $(DATADIR)/mime/packages)" ]; then \
	  rm -rf $(DATADIR)/mime; fi
	@if [ -d $(DATADIR)/icons/hicolor ] && \
	    [ -z "$$(find $(DATADIR)/icons/hicolor -type f ! -name icon-theme.cache)" ]; then \
	  rm -rf $(DATADIR)/icons/hicolor; fi
	@for folder in $(DATADIR)/applications $(DATADIR)/icons $(DATADIR)/doc $(DATADIR) $(BINDIR) \
	    $(PREFIX); do \
	  rmdir $$folder 2>/dev/null || true; done
	@echo "Removed Tandro Backup from $(PREFIX)."

# Brings the desktop's caches up to date where their tools are installed.
.PHONY: desktop-caches
desktop-caches:
	@if command -v update-mime-database >/dev/null && [ -d $(DATADIR)/mime/packages ]; then \
	  XDG_DATA_DIRS=$(DATADIR):$${XDG_DATA_DIRS:-/usr/local/share:/usr/share} \
	    update-mime-database $(DATADIR)/mime; fi
	@if command -v gtk-update-icon-cache >/dev/null && [ -d $(DATADIR)/icons/hicolor ]; then \
	  gtk-update-icon-cache --quiet --ignore-theme-index $(DATADIR)/icons/hicolor; fi
	@if command -v update-desktop-database >/dev/null && [ -d $(DATADIR)/applications ]; then \
	  update-desktop-database --quiet $(DATADIR)/applications; fi

# make language LANG=fr|ja|de puts that translation beside Vesk; LANG=en removes it.
language: build
	@case "$(LANG)" in \
	  fr|ja|de) cp --preserve=xattr $(BUILD_DIR)/app/languages/$(LANG).language $(BUILD_DIR)/app/language \
	            && echo "Installed $(BUILD_DIR)/app/language ($(LANG))";; \
	  en) rm -f $(BUILD_DIR)/app/language && echo "Removed $(BUILD_DIR)/app/language (English)";; \
	  *) echo "usage: make language LANG=fr|ja|de|en"; exit 2;; \
	esac

# Fuzzing: every target of fuzz/ built with clang, libFuzzer and the address
# and undefined-behaviour sanitizers, each run for FUZZ_SECONDS on a copy of
# its seed corpus (fuzz/corpus/<target>, which stays as it is). Inputs that
# crash a target are kept in $(FUZZ_DIR)/crashes/.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := message itemstore stream selector query language resources frames records

fuzz: deps fuzz-deps
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDRO_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@ASAN_OPTIONS=detect_leaks=0 cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers -- --no-print-directory
	@mkdir -p $(FUZZ_DIR)/crashes $(FUZZ_DIR)/tmp
	@failed=""; \
	for t in $(FUZZ_TARGETS); do \
	  rm -rf $(FUZZ_DIR)/corpus/$$t && mkdir -p $(FUZZ_DIR)/corpus && \
	  cp -r fuzz/corpus/$$t $(FUZZ_DIR)/corpus/$$t; \
	  echo "== fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  TMPDIR=$(CURDIR)/$(FUZZ_DIR)/tmp $(FUZZ_DIR)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) \
	    -timeout=20 -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/crashes/$$t- $(FUZZ_DIR)/corpus/$$t \
	    > $(FUZZ_DIR)/fuzz-$$t.log 2>&1 || failed="$$failed $$t"; \
	  grep -E '^(stat::number_of_executed_units|stat::new_units_added|SUMMARY)' $(FUZZ_DIR)/fuzz-$$t.log; \
	done; \
	if [ -n "$$failed" ]; then \
	  echo "Crashed:$$failed (see $(FUZZ_DIR)/fuzz-<target>.log and $(FUZZ_DIR)/crashes/)"; exit 1; \
	fi; \
	echo "No target crashed."

# Writes the seed corpus again with the real writers (then commit it).
fuzz-corpus: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target fuzz_corpus -- --no-print-directory
	@$(BUILD_DIR)/fuzz/fuzz_corpus fuzz/corpus

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) $(SANITIZE_DIR)
