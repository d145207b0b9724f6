-- The payroll database of duxam-run on a MariaDB server: the schema of
-- batch/store/sqlite/schema.sql in MariaDB's types, created by
-- `duxam-run --init mariadb://...` in the database the URI (or --schema)
-- names, which must exist and hold none of the payroll's tables.
--
-- Every table is InnoDB (a run rolls back whole) in utf8mb4 with the NO PAD
-- binary collation, utf8mb4_nopad_bin: keys compare and sort as their bytes,
-- as SQLite's do, and 'M-01' and 'M-01 ' are two keys (the PAD SPACE
-- utf8mb4_bin would make them one). Keys are VARCHAR(64), 64 characters
-- (the server indexes no TEXT); the program checks that each text fits its
-- record field's room. Dates are DATEs, amounts DOUBLE.
--
-- DDL is not transactional here: --init runs this script a statement at a
-- time, each committed, and each safe to run again (IF NOT EXISTS), so that
-- an --init interrupted anywhere is finished by running it again; the
-- version is marked last. A later schema version adds its statements,
-- each as safe to repeat, before the marker, and moves the marker.

-- TNM: payroll types.
CREATE TABLE IF NOT EXISTS TNM (
  Tipo_Nomina VARCHAR(64) NOT NULL PRIMARY KEY,
  Divisor     DOUBLE NOT NULL,             -- divisor of the additional charge
  Factor      DOUBLE NOT NULL,             -- multiplier of the additional charge
  Max_Dias    DOUBLE NOT NULL              -- most days counted in one period
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- CPR: payroll periods, each of one payroll type.
CREATE TABLE IF NOT EXISTS CPR (
  Periodo     VARCHAR(64) NOT NULL PRIMARY KEY,
  Tipo_Nomina VARCHAR(64) NOT NULL,
  F_Ini       DATE,                        -- first day of the period
  F_Fin       DATE,                        -- last day of the period
  FOREIGN KEY (Tipo_Nomina) REFERENCES TNM (Tipo_Nomina)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- CMP: loan concepts.
CREATE TABLE IF NOT EXISTS CMP (
  Codigo      VARCHAR(64) NOT NULL PRIMARY KEY, -- concept code, also the balance's key
  Cpt_Int     VARCHAR(64) NOT NULL DEFAULT '',  -- code the interest is posted under
  Descuento   DOUBLE NOT NULL DEFAULT 0,        -- taken off the balance before interest
  Cpt_Adic    VARCHAR(64) NOT NULL DEFAULT '',  -- code the additional charge is posted under
  Monto_Min   DOUBLE NOT NULL DEFAULT 0         -- loan amount the charge requires
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- MSP: loans, each of one employee, loan concept and payroll type.
CREATE TABLE IF NOT EXISTS MSP (
  Prestamo    VARCHAR(64) NOT NULL PRIMARY KEY, -- loan number
  Empleado    VARCHAR(64) NOT NULL,             -- employee code
  Codigo      VARCHAR(64) NOT NULL,
  Tipo_Nomina VARCHAR(64) NOT NULL,
  F_Prestamo  DATE,                             -- loan date
  Valor       DOUBLE NOT NULL DEFAULT 0,        -- loan amount
  Modalidad   VARCHAR(64) NOT NULL DEFAULT '',  -- interest modality: "A" and "V" earn interest
  Tasa_I      DOUBLE NOT NULL DEFAULT 0,        -- interest rate, percent a year
  Per_I       INTEGER NOT NULL DEFAULT 0,       -- interest period in days
  F_Ult_Int   DATE,                             -- date interest was last generated up to
  Tasa_A      DOUBLE NOT NULL DEFAULT 0,        -- additional-charge rate, percent
  Base        VARCHAR(64) NOT NULL DEFAULT '',  -- year basis: "J" actual year, else 360 days
  KEY MSP_Tipo_Nomina (Tipo_Nomina, Prestamo),
  FOREIGN KEY (Codigo) REFERENCES CMP (Codigo),
  FOREIGN KEY (Tipo_Nomina) REFERENCES TNM (Tipo_Nomina)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- SLDMSP: the outstanding balance of each loan, by loan number and concept
-- code, as the balance service answers it. A loan without a row here is an
-- input error, not a balance of 0.
CREATE TABLE IF NOT EXISTS SLDMSP (
  Prestamo    VARCHAR(64) NOT NULL,
  Codigo      VARCHAR(64) NOT NULL,
  Saldo       DOUBLE NOT NULL,
  PRIMARY KEY (Prestamo, Codigo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- VSV: system variables, as the variable service answers them. A row with
-- an empty Tipo_Nomina holds for every payroll type; one naming the run's
-- payroll type overrides it.
CREATE TABLE IF NOT EXISTS VSV (
  Nombre      VARCHAR(64) NOT NULL,
  Tipo_Nomina VARCHAR(64) NOT NULL DEFAULT '',
  Valor       TEXT,
  PRIMARY KEY (Nombre, Tipo_Nomina)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- TAB_N: the period's current rows, by period and loan; Fila is the row's
-- place among the loan's rows (1 first).
CREATE TABLE IF NOT EXISTS TAB_N (
  Periodo     VARCHAR(64) NOT NULL,
  Prestamo    VARCHAR(64) NOT NULL,
  Fila        INTEGER NOT NULL,
  Concepto    VARCHAR(64) NOT NULL,
  Valor       DOUBLE NOT NULL,
  Run         INTEGER NOT NULL DEFAULT 0,  -- the run that posted the row (RUNS.Run)
  PRIMARY KEY (Periodo, Prestamo, Fila)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- The run record (schema version 2 on). RUNS: one row per run that stored,
-- in the run's own transaction; its numbers come from the sequence
-- RUNS_RUN, which no snapshot holds back, so that runs of two periods may
-- store at once. Run 0 stands for the rows before the record.
CREATE TABLE IF NOT EXISTS RUNS (
  Run           INTEGER NOT NULL PRIMARY KEY,
  Periodo       VARCHAR(64),             -- NULL for run 0
  Action        TEXT NOT NULL,           -- 'run', 'revert of run N', 'before the record'
  Reverts       INTEGER,                 -- for a revert: the run it undid
  Started       TEXT,                    -- UTC, ISO 8601
  Finished      TEXT,
  User          TEXT,                    -- the operating-system user
  Host          TEXT,                    -- the host name
  Note          TEXT,                    -- --note
  Version       TEXT,                    -- the program's version
  Module        TEXT,                    -- the module's path
  Module_SHA256 TEXT,                    -- the SHA-256 of the module's file
  Options       TEXT,                    -- the options that shaped what was stored
  Loans_Read    INTEGER,
  Rows_Posted   INTEGER,
  Rows_Replaced INTEGER,
  Interest      DOUBLE,
  Charge        DOUBLE,
  Total         DOUBLE,                  -- every posted amount
  Loans         TEXT,                    -- the loans named (--loan), one JSON array; NULL: every loan
  Left_Out      INTEGER,                 -- the loans it left out (--keep-going)
  Rows_Unchanged INTEGER,                -- of the stored rows of its loans: those it left as they were,
  Rows_New      INTEGER,                 -- its rows where none was stored,
  Rows_Gone     INTEGER                  -- the stored rows it removed
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;
CREATE SEQUENCE IF NOT EXISTS RUNS_RUN START WITH 1 MINVALUE 1 MAXVALUE 2147483647 INCREMENT BY 1 NOCACHE NOCYCLE;
INSERT IGNORE INTO RUNS (Run, Action) VALUES (0, 'before the record');

-- TAB_N_REPLACED: the rows runs replaced, with the run that posted each and
-- the run that replaced it.
CREATE TABLE IF NOT EXISTS TAB_N_REPLACED (
  Replaced_By INTEGER NOT NULL,          -- the run that replaced it
  Periodo     VARCHAR(64) NOT NULL,
  Prestamo    VARCHAR(64) NOT NULL,
  Fila        INTEGER NOT NULL,
  Concepto    VARCHAR(64) NOT NULL,
  Valor       DOUBLE NOT NULL,
  Run         INTEGER NOT NULL,          -- the run that posted it
  PRIMARY KEY (Replaced_By, Periodo, Prestamo, Fila)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- MSP_REPLACED: each loan field a run stored (--store-loan-updates, or a
-- revert), with the value it held before, as text.
CREATE TABLE IF NOT EXISTS MSP_REPLACED (
  Run         INTEGER NOT NULL,
  Prestamo    VARCHAR(64) NOT NULL,
  Field       VARCHAR(64) NOT NULL,      -- 'F_Ult_Int' or 'Per_I'
  Old_Value   TEXT,
  New_Value   TEXT,
  PRIMARY KEY (Run, Prestamo, Field)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- The loans left out (schema version 3). LOANS_LEFT_OUT: each loan a run
-- left out (--keep-going); its stored rows stayed as they were.
CREATE TABLE IF NOT EXISTS LOANS_LEFT_OUT (
  Run          INTEGER NOT NULL,         -- the run that left it out (RUNS.Run)
  Place        INTEGER NOT NULL,         -- its place among the run's, in loan order (1 first)
  Prestamo     VARCHAR(64),              -- the loan; NULL where MSP's number is no text
  Source_Table TEXT NOT NULL,            -- the bad row's table: MSP, SLDMSP, CMP
  Source_Key   TEXT NOT NULL,            -- its key as the message names it
  Field        TEXT NOT NULL,            -- its field; '' for the whole row
  Concepto     TEXT,                     -- an amount that is not finite: the code posted
  Amount       TEXT,                     -- and the amount ('inf', '-inf', 'nan')
  Message      TEXT NOT NULL,            -- the message printed
  PRIMARY KEY (Run, Place)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- SCHEMA_VERSION: the version marker, one row, written last: a schema
-- without it was never finished by --init (or is none of this program's)
-- and is refused, never migrated.
CREATE TABLE IF NOT EXISTS SCHEMA_VERSION (
  Version     INTEGER NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;
DELETE FROM SCHEMA_VERSION;
INSERT INTO SCHEMA_VERSION (Version) VALUES (4);
