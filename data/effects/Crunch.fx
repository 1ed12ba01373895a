Debut
  Nom "Crunch"
  Commentaire "Overdrive with a softened top"
  ActiviteDistorsion 3
  DebutOverdrive
    Puissance 60
    Gain 40
    Tone 45
  FinOverdrive
Fin
