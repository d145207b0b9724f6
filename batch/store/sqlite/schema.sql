-- The payroll database of duxam-run: one table per record of the data
-- library, columns named after the record's fields.
--
-- Dates are ISO text (YYYY-MM-DD) or NULL for no date. Texts are stored as
-- they go into the records: the program checks that each fits its field's
-- room with its zero byte. Key columns that are not record fields of the
-- module (Tipo_Nomina, MSP.Codigo, Periodo) are the data library's own.

-- TNM: payroll types.
CREATE TABLE TNM (
  Tipo_Nomina TEXT PRIMARY KEY NOT NULL,
  Divisor     REAL NOT NULL,             -- divisor of the additional charge
  Factor      REAL NOT NULL,             -- multiplier of the additional charge
  Max_Dias    REAL NOT NULL              -- most days counted in one period
);

-- CPR: payroll periods, each of one payroll type.
CREATE TABLE CPR (
  Periodo     TEXT PRIMARY KEY NOT NULL,
  Tipo_Nomina TEXT NOT NULL REFERENCES TNM (Tipo_Nomina),
  F_Ini       TEXT,                      -- first day of the period
  F_Fin       TEXT                       -- last day of the period
);

-- CMP: loan concepts.
CREATE TABLE CMP (
  Codigo      TEXT PRIMARY KEY NOT NULL, -- concept code, also the balance's key
  Cpt_Int     TEXT NOT NULL DEFAULT '',  -- code the interest is posted under
  Descuento   REAL NOT NULL DEFAULT 0,   -- taken off the balance before interest
  Cpt_Adic    TEXT NOT NULL DEFAULT '',  -- code the additional charge is posted under
  Monto_Min   REAL NOT NULL DEFAULT 0    -- loan amount the charge requires
);

-- MSP: loans, each of one employee, loan concept and payroll type.
CREATE TABLE MSP (
  Prestamo    TEXT PRIMARY KEY NOT NULL, -- loan number
  Empleado    TEXT NOT NULL,             -- employee code
  Codigo      TEXT NOT NULL REFERENCES CMP (Codigo),
  Tipo_Nomina TEXT NOT NULL REFERENCES TNM (Tipo_Nomina),
  F_Prestamo  TEXT,                      -- loan date
  Valor       REAL NOT NULL DEFAULT 0,   -- loan amount
  Modalidad   TEXT NOT NULL DEFAULT '',  -- interest modality: "A" and "V" earn interest
  Tasa_I      REAL NOT NULL DEFAULT 0,   -- interest rate, percent a year
  Per_I       INTEGER NOT NULL DEFAULT 0,-- interest period in days
  F_Ult_Int   TEXT,                      -- date interest was last generated up to
  Tasa_A      REAL NOT NULL DEFAULT 0,   -- additional-charge rate, percent
  Base        TEXT NOT NULL DEFAULT ''   -- year basis: "J" actual year, else 360 days
);
CREATE INDEX MSP_Tipo_Nomina ON MSP (Tipo_Nomina, Prestamo);

-- SLDMSP: the outstanding balance of each loan, by loan number and concept
-- code, as the balance service answers it. A loan without a row here is an
-- input error, not a balance of 0.
CREATE TABLE SLDMSP (
  Prestamo    TEXT NOT NULL,
  Codigo      TEXT NOT NULL,
  Saldo       REAL NOT NULL,
  PRIMARY KEY (Prestamo, Codigo)
);

-- VSV: system variables, as the variable service answers them. A row with
-- an empty Tipo_Nomina holds for every payroll type; one naming the run's
-- payroll type overrides it. A variable without a row, or with a NULL value,
-- gives the caller's default.
CREATE TABLE VSV (
  Nombre      TEXT NOT NULL,
  Tipo_Nomina TEXT NOT NULL DEFAULT '',
  Valor       TEXT,
  PRIMARY KEY (Nombre, Tipo_Nomina)
);

-- TAB_N: the period's current rows, by period and loan; Fila is the row's
-- place among the loan's rows (1 first). A run of a period writes that
-- period's rows (or, with --loan, those of the loans it names) where they
-- change: the rows it replaces or removes move to TAB_N_REPLACED, those it
-- computes as they are stored stay, under the run that wrote them.
CREATE TABLE TAB_N (
  Periodo     TEXT NOT NULL,
  Prestamo    TEXT NOT NULL,
  Fila        INTEGER NOT NULL,
  Concepto    TEXT NOT NULL,
  Valor       REAL NOT NULL,
  Run         INTEGER NOT NULL DEFAULT 0, -- the run that wrote the row's value (RUNS.Run)
  PRIMARY KEY (Periodo, Prestamo, Fila)
) WITHOUT ROWID;

-- The run record (schema version 2 on, PRAGMA user_version). Nothing posted
-- is lost: a run's replaced rows and the loan fields it overwrote are kept.
--
-- RUNS: one row per run that stored, in the run's own transaction. Run 0
-- stands for the rows a database held before it kept the record.
CREATE TABLE RUNS (
  Run           INTEGER PRIMARY KEY,
  Periodo       TEXT,                    -- NULL for run 0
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
  Interest      REAL,
  Charge        REAL,
  Total         REAL,                    -- every posted amount
  -- the loans named (--loan), one JSON array; NULL: every loan
  Loans         TEXT,
  -- the loans it left out (--keep-going); NULL: a run recorded before version 3
  Left_Out      INTEGER,
  Rows_Unchanged INTEGER,                -- of the stored rows of its loans: those it left as they were,
  Rows_New      INTEGER,                 -- its rows where none was stored,
  Rows_Gone     INTEGER                  -- the stored rows it removed; NULL: a run before version 4
);
INSERT INTO RUNS (Run, Action) VALUES (0, 'before the record');

-- TAB_N_REPLACED: the rows runs replaced, with the run that posted each and
-- the run that replaced it.
-- The key's columns come first, in its order: SQLite's integrity_check
-- misreads a table WITHOUT ROWID whose key is not its leading columns.
CREATE TABLE TAB_N_REPLACED (
  Replaced_By INTEGER NOT NULL,          -- the run that replaced it
  Periodo     TEXT NOT NULL,
  Prestamo    TEXT NOT NULL,
  Fila        INTEGER NOT NULL,
  Concepto    TEXT NOT NULL,
  Valor       REAL NOT NULL,
  Run         INTEGER NOT NULL,          -- the run that posted it
  PRIMARY KEY (Replaced_By, Periodo, Prestamo, Fila)
) WITHOUT ROWID;

-- MSP_REPLACED: each loan field a run stored (--store-loan-updates, or a
-- revert), with the value it held before.
CREATE TABLE MSP_REPLACED (
  Run         INTEGER NOT NULL,
  Prestamo    TEXT NOT NULL,
  Field       TEXT NOT NULL,             -- 'F_Ult_Int' or 'Per_I'
  Old_Value,                             -- as the field held it
  New_Value,
  PRIMARY KEY (Run, Prestamo, Field)
) WITHOUT ROWID;

-- The loans left out (schema version 3). LOANS_LEFT_OUT: each loan a run
-- left out (--keep-going) because a row of its own was bad or an amount
-- posted for it was not finite; its stored rows stayed as they were.
CREATE TABLE LOANS_LEFT_OUT (
  Run          INTEGER NOT NULL,         -- the run that left it out (RUNS.Run)
  Place        INTEGER NOT NULL,         -- its place among the run's, in loan order (1 first)
  Prestamo     TEXT,                     -- the loan; NULL where MSP's number is no text
  Source_Table TEXT NOT NULL,            -- the bad row's table: MSP, SLDMSP, CMP
  Source_Key   TEXT NOT NULL,            -- its key as the message names it
  Field        TEXT NOT NULL,            -- its field; '' for the whole row
  Concepto     TEXT,                     -- an amount that is not finite: the code posted
  Amount       TEXT,                     -- and the amount ('inf', '-inf', 'nan')
  Message      TEXT NOT NULL,            -- the message printed
  PRIMARY KEY (Run, Place)
) WITHOUT ROWID;

-- The version, set last: a database of version 2 is migrated from the line
-- that begins the loans left out on, one of version 3 from here (version 4
-- added only RUNS' last columns).
PRAGMA user_version = 4;
